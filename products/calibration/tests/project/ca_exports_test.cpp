#include "project/ca_exports.h"

#include "calibration/ca_kernel_result.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

CaKernelResult caExResult(bool sensorSize) {
    CaKernelResult r;
    r.imageWidth = 1920;
    r.imageHeight = 1080;
    r.principalPointX = 0.52f;
    r.principalPointY = 0.48f;
    r.fovTangentX = 1.2f;
    r.k1 = -0.05f;
    r.k2 = 0.01f;
    r.height = 6.5f;
    r.tilt = 0.6f;
    r.roll = 0.04f;
    r.known.flags = kCaFlagFieldOfView;
    if (sensorSize) {
        r.sensor.caps = CaFrameSensorData::CAPS_EFFECTIVE_SENSOR_SIZE;
        r.sensor.effectiveSensorWidth = 5632;
        r.sensor.effectiveSensorHeight = 3168;
    }
    return r;
}

// Runs a python3 snippet with the files as its arguments; its exit code.
int caExPython(const std::string& code, const std::string& arguments) {
    const std::string command = "python3 -c '" + code + "' " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

const char kCaExJsonValues[] =
    "import json,sys\n"
    "d=json.load(open(sys.argv[1]))\n"
    "c=d[\"config\"][\"camera\"]\n"
    "assert abs(c[\"rollAngle\"]+0.04)<1e-6 and abs(c[\"scaleX\"]-1600)<1e-3 and c[\"type\"]==\"bullet\"\n"
    "assert c[\"refImageResolutionWidthPx\"]==1920 and abs(c[\"principalPointOffsetX\"]-38.4)<1e-3\n"
    "assert abs(c[\"focalLengthInMM\"]-5.632/1.2)<1e-4\n";
const char kCaExTrqxValues[] =
    "import math\n"
    "d=json.load(open(sys.argv[2]))\n"
    "i=d[\"intrinsicCalibrationSource\"][\"local\"]\n"
    "assert i[\"width\"]==1920 and abs(i[\"focalLengthX\"]-1600)<1e-3 and "
    "abs(i[\"principalPointX\"]-998.4)<1e-3\n"
    "assert d[\"extrinsicCalibrationSource\"][\"local\"][\"rotation\"][\"w\"]==1\n"
    "g=d[\"groundPlaneSource\"][\"local\"]\n"
    "assert abs(g[\"position\"][\"z\"]-6.5)<1e-6\n"
    "q=g[\"orientation\"]\n"
    "assert abs(math.hypot(q[\"x\"],q[\"y\"],q[\"z\"],q[\"w\"])-1)<1e-5 and q[\"x\"]>0 and q[\"y\"]>0\n";
const char kCaExXmlValues[] =
    "import xml.etree.ElementTree as E\n"
    "p=E.parse(sys.argv[3]).getroot().find(\"VCA/SceneDescription/CameraPose\")\n"
    "assert p.find(\"rollAngle\").get(\"type\")==\"radian\" and float(p.find(\"rollAngle\").text)==-0.04\n"
    "assert p.find(\"cameraPosition/z\").text==\"6.500000\" and p.find(\"imgDimX_i32\").text==\"1920\"\n"
    "assert abs(float(p.find(\"scaleX\").text)-1600)<1e-3\n";

TEST(CaExports, ThreeFilesThatOtherToolsRead) {
    testing_support::TempFolder folder;
    const CaKernelResult r = caExResult(true);
    ASSERT_TRUE(exportCalibration(r, folder / "camera.xml"));
    const std::string base = folder / "camera";
    EXPECT_EQ(std::system(("python3 -m json.tool '" + base + "_trqx.json' >/dev/null").c_str()), 0);
    // Each file parsed by python's own JSON and XML parsers, and the values other tools read from them.
    EXPECT_EQ(caExPython(std::string(kCaExJsonValues) + kCaExTrqxValues + kCaExXmlValues,
                         "'" + base + ".json' '" + base + "_trqx.json' '" + base + ".xml'"),
              0);

    const std::string xml = testing_support::readTextFile(base + ".xml");
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<SaveResearch>\n", 0),
              0u);
    EXPECT_NE(xml.find("<CameraPose> \n"), std::string::npos);
    EXPECT_NE(xml.find("<!-- EffectiveSensorDims 5.63 x 3.17 [mm] -->\n"), std::string::npos);
    EXPECT_NE(xml.find("<!-- FocalLength  4.69 [mm] (known) -->\n"), std::string::npos);
    EXPECT_NE(xml.find("<principalPointOffsetY>-21.600012</principalPointOffsetY>\n"), std::string::npos)
        << xml;

    // The same name chosen with ".json" gives the same three files.
    testing_support::TempFolder other;
    ASSERT_TRUE(exportCalibration(r, other / "camera.json"));
    for (const char* suffix : {".xml", ".json", "_trqx.json"}) {
        EXPECT_EQ(testing_support::readTextFile(other / (std::string("camera") + suffix)),
                  testing_support::readTextFile(base + suffix))
            << suffix;
    }
    EXPECT_EQ(calibrationExportBase("a.b.xml"), "a.b");
    EXPECT_EQ(calibrationExportBase("plain"), "plain");
}

TEST(CaExports, MissingValuesAndNonFiniteNumbers) {
    CaKernelResult r = caExResult(false);
    r.fovTangentX = 0;
    r.k2 = std::nanf("");
    r.known.flags = 0;
    const std::string json = calibrationJsonText(r);
    const std::string trqx = calibrationTrqxJsonText(r);
    const std::string xml = calibrationXmlText(r);
    for (const std::string* text : {&json, &trqx}) {
        EXPECT_EQ(text->find("inf"), std::string::npos) << *text;
        EXPECT_EQ(text->find("nan"), std::string::npos) << *text;
        EXPECT_EQ(text->front(), '{');
        EXPECT_EQ(text->back(), '}');
    }
    EXPECT_NE(json.find("\"scaleX\":null"), std::string::npos);
    EXPECT_NE(json.find("\"radialDistortionK2\":null"), std::string::npos);
    EXPECT_EQ(json.find("InMM"), std::string::npos) << "no sensor size, no millimetres";
    EXPECT_NE(trqx.find("\"focalLengthX\":null"), std::string::npos);
    EXPECT_NE(xml.find("<scaleX>inf</scaleX>"), std::string::npos);
    EXPECT_EQ(xml.find("EffectiveSensorDims"), std::string::npos);
    EXPECT_EQ(xml.find("FocalLength"), std::string::npos);

    testing_support::TempFolder folder;
    ASSERT_TRUE(exportCalibrationTrqxJson(r, (folder / "t_trqx.json").c_str()));
    EXPECT_EQ(std::system(("python3 -m json.tool '" + (folder / "t_trqx.json") + "' >/dev/null").c_str()), 0);
}

// Only a complete solve with finite values that is the newest computation may be exported.
TEST(CaExports, OnlyASolvedAndCurrentResultIsExported) {
    struct Case {
        const char* what;
        std::function<void(CaKernelResult&)> change;
        uint64_t newest;
        CaExportRefusal expected;
    };
    const Case cases[] = {
        {"solved and current", [](CaKernelResult&) {}, 4, CaExportRefusal::None},
        {"never computed", [](CaKernelResult& r) { r.serial = 0; }, 0, CaExportRefusal::NotSolved},
        {"solve incomplete", [](CaKernelResult& r) { r.flags &= ~kCaFlagTilt; }, 4,
         CaExportRefusal::NotSolved},
        {"quality 0", [](CaKernelResult& r) { r.perspectiveQualityCheck = 0; }, 4,
         CaExportRefusal::NotSolved},
        {"a height that is not a number", [](CaKernelResult& r) { r.height = std::nanf(""); }, 4,
         CaExportRefusal::NotSolved},
        {"no field of view", [](CaKernelResult& r) { r.fovTangentX = 0; }, 4, CaExportRefusal::NotSolved},
        {"marks changed since", [](CaKernelResult&) {}, 5, CaExportRefusal::Outdated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaKernelResult r = caExResult(true);
        r.serial = 4;
        r.flags = kCaFlagsCompletePerspective;
        r.perspectiveQualityCheck = 0.8f;
        c.change(r);
        EXPECT_EQ(calibrationExportRefusal(r, c.newest), c.expected);
    }
}

TEST(CaExports, WriteErrorsAreReported) {
    const CaKernelResult r = caExResult(true);
    testing_support::TempFolder folder;
    struct Case {
        const char* what;
        std::string path;
    };
    for (const Case& c :
         {Case{"no such folder", folder / "missing/camera.xml"}, Case{"disk full", "/dev/full"}}) {
        EXPECT_FALSE(exportCalibrationXml(r, c.path.c_str())) << c.what;
        EXPECT_FALSE(exportCalibrationJson(r, c.path.c_str())) << c.what;
        EXPECT_FALSE(exportCalibrationTrqxJson(r, c.path.c_str())) << c.what;
    }
    EXPECT_FALSE(exportCalibration(r, folder / "missing/camera"));
}

} // namespace
