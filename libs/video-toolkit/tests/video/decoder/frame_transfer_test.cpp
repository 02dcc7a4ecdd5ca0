// Decoded pictures into scheduler frames on the headless GL device, and the descriptions of frames from their
// encoded frame and of JPEG stills.
#include "gfx/render_system.h"
#include "support/headless_render_system.h"
#include "support/image_readback.h"
#include "support/scheduler_frame_pool.h"
#include "sys/clock.h"
#include "video/decoder/frame_transfer.h"
#include "video/scheduler/video_frame_scheduler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace video {
namespace {

// Hands out the scheduler's frames and keeps the one scheduled last.
class TransferSink final : public test::SchedulerFramePool {
public:
    void scheduleFrame(VideoFrame* frame, uint32_t mode) override {
        scheduled = frame;
        scheduledMode = mode;
    }

    VideoFrame* scheduled = nullptr;
    uint32_t scheduledMode = 99;
};

std::vector<uint8_t> transferReadPlane(uint32_t handle, uint32_t rowBytes, uint32_t rows) {
    return testing_support::readImageRows(gfx::ResourceHandle{handle}, rowBytes, rows);
}

class FrameTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        renderSystem = std::make_unique<testing_support::HeadlessRenderSystem>("kv-transfer");
        ASSERT_NE(renderSystem->get(), nullptr);
        sink = std::make_unique<TransferSink>();
    }
    void TearDown() override {
        sink.reset();
        renderSystem.reset();
    }

    // A wide picture of 16 x 8 with planes whose pitch is wider than their rows; every byte differs.
    void makePicture() {
        luma.assign(20 * kHeight, 0xEE);
        chromaU.assign(12 * kHeight / 2, 0xEE);
        chromaV.assign(12 * kHeight / 2, 0xEE);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                luma[y * 20 + x] = uint8_t(y * kWidth + x);
            }
        }
        for (uint32_t y = 0; y < kHeight / 2; ++y) {
            for (uint32_t x = 0; x < kWidth / 2; ++x) {
                chromaU[y * 12 + x] = uint8_t(200 + y * 8 + x);
                chromaV[y * 12 + x] = uint8_t(30 + y * 8 + x);
            }
        }
        planes.luma = luma.data();
        planes.chromaU = chromaU.data();
        planes.chromaV = chromaV.data();
        planes.lumaPitch = 20;
        planes.chromaUPitch = 12;
        planes.chromaVPitch = 12;
        planes.width = kWidth;
        planes.height = kHeight;
        planes.pictureType = FramePlanes::PictureP;
    }

    // Transfers the picture and checks the frame and both planes read back.
    void checkTransfer();

    static constexpr uint32_t kWidth = 16;
    static constexpr uint32_t kHeight = 8;
    std::unique_ptr<testing_support::HeadlessRenderSystem> renderSystem;
    std::unique_ptr<TransferSink> sink;
    std::vector<uint8_t> luma, chromaU, chromaV;
    FramePlanes planes;
};

// The owner of a picture whose planes may be read in place: counts what it handed out and got back.
struct TransferPlanesOwner {
    bool refuse = false;
    int retained = 0;
    int released = 0;
};

void* transferRetainPlanes(void* owner) {
    auto* counts = static_cast<TransferPlanesOwner*>(owner);
    if (counts->refuse) {
        return nullptr;
    }
    ++counts->retained;
    return counts;
}

void transferReleasePlanes(void* holder) {
    ++static_cast<TransferPlanesOwner*>(holder)->released;
}

// Copied, read in place by the upload (every plane, the chroma ones too, without interleaving them), or
// copied after all when the owner cannot keep the planes: the same pixels, and whatever was kept goes back
// once.
TEST_F(FrameTransfer, UploadsEveryPlaneAndSetsTheFrameOnBothAxes) {
    const struct {
        const char* what;
        bool owned;
        bool refuse;
    } cases[] = {{"copied", false, false}, {"read in place", true, false}, {"owner refuses", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makePicture();
        TransferPlanesOwner owner;
        owner.refuse = c.refuse;
        if (c.owned) {
            planes.retainPlanes = transferRetainPlanes;
            planes.releasePlanes = transferReleasePlanes;
            planes.planesOwner = &owner;
        }
        checkTransfer();
        EXPECT_EQ(owner.retained, c.owned && !c.refuse ? 3 : 0);
        EXPECT_EQ(owner.released, owner.retained);
        planes = FramePlanes();
    }
}

void FrameTransfer::checkTransfer() {
    VideoFrame* frame = decoderTransferFrameData(*sink, planes, 41);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameNumber, 41u);
    EXPECT_EQ(frame->flags, uint32_t(VFF_PFrame));
    EXPECT_EQ(frame->width, kWidth);
    EXPECT_EQ(frame->height, kHeight);
    gfx::ImageDescriptor lumaDesc;
    ASSERT_TRUE(gfx::rsGetImageDescriptor(gfx::ResourceHandle{frame->texturePlane}, &lumaDesc));
    for (uint32_t chroma : {frame->texturePlaneChroma, frame->texturePlaneCr}) {
        gfx::ImageDescriptor chromaDesc;
        ASSERT_TRUE(gfx::rsGetImageDescriptor(gfx::ResourceHandle{chroma}, &chromaDesc));
        EXPECT_EQ(chromaDesc.desc.format, gfx::ERHIFormat::R8_UNORM);
        EXPECT_EQ(chromaDesc.desc.width, kWidth / 2);
        EXPECT_EQ(chromaDesc.desc.height, kHeight / 2);
    }
    const float right = float(kWidth) / float(lumaDesc.desc.width);
    const float bottom = float(kHeight) / float(lumaDesc.desc.height);
    EXPECT_FLOAT_EQ(frame->lumaRect[2], right);
    EXPECT_FLOAT_EQ(frame->lumaRect[3], bottom);
    EXPECT_FLOAT_EQ(frame->chromaRect[2], right);
    EXPECT_FLOAT_EQ(frame->chromaRect[3], bottom);

    const std::vector<uint8_t> lumaBack = transferReadPlane(frame->texturePlane, kWidth, kHeight);
    const std::vector<uint8_t> cbBack = transferReadPlane(frame->texturePlaneChroma, kWidth / 2, kHeight / 2);
    const std::vector<uint8_t> crBack = transferReadPlane(frame->texturePlaneCr, kWidth / 2, kHeight / 2);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            ASSERT_EQ(lumaBack[y * kWidth + x], luma[y * 20 + x]) << x << "," << y;
        }
    }
    for (uint32_t y = 0; y < kHeight / 2; ++y) {
        for (uint32_t x = 0; x < kWidth / 2; ++x) {
            ASSERT_EQ(cbBack[y * kWidth / 2 + x], chromaU[y * 12 + x]) << x << "," << y;
            ASSERT_EQ(crBack[y * kWidth / 2 + x], chromaV[y * 12 + x]) << x << "," << y;
        }
    }
    sink->returnFrame(frame);
    gfx::rsExecute();
}

TEST_F(FrameTransfer, PictureTypesGiveTheirFrameFlags) {
    makePicture();
    const struct {
        uint32_t type;
        uint32_t flags;
    } cases[] = {{FramePlanes::PictureKey, VFF_IFrame},
                 {FramePlanes::PictureP, VFF_PFrame},
                 {FramePlanes::PictureB, VFF_BFrame},
                 {7, 0}};
    for (const auto& c : cases) {
        planes.pictureType = c.type;
        VideoFrame* frame = decoderTransferFrameData(*sink, planes, 1);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->flags, c.flags) << c.type;
        sink->returnFrame(frame);
    }
}

TEST_F(FrameTransfer, AnExternalPictureIsDescribedFromItsInfoAndScheduled) {
    makePicture();
    ExternalPictureInfo info;
    info.width = 15; // the shown size may be smaller than the planes
    info.height = 7;
    info.pixelAspectX = 12;
    info.pixelAspectY = 11;
    info.flags = ExternalPictureInfo::FlagDiscontinuity;
    info.localTime = 123456789;
    info.timestamp = 0xABCDEF01;
    info.metadata.header.ntpSeconds = 77;
    decoderTransferFrameData(*sink, planes, info, kScheduleTimed, 9);
    ASSERT_NE(sink->scheduled, nullptr);
    VideoFrame& frame = *sink->scheduled;
    EXPECT_EQ(sink->scheduledMode, kScheduleTimed);
    EXPECT_EQ(frame.frameNumber, 9u);
    EXPECT_EQ(frame.flags, uint32_t(VFF_Discontinuity));
    EXPECT_EQ(frame.pixelAspectX, 12u);
    EXPECT_EQ(frame.pixelAspectY, 11u);
    EXPECT_EQ(frame.width, 15);
    EXPECT_EQ(frame.height, 7);
    EXPECT_EQ(frame.localTime, sys::Time64(123456789));
    EXPECT_EQ(frame.rtpTimestamp, 0xABCDEF01u);
    EXPECT_EQ(frame.metadata.header.ntpSeconds, 77u);
    sink->returnFrame(&frame);

    // No aspect on either axis gives square pixels; no flag, no discontinuity.
    for (const auto& aspect : {std::pair<uint32_t, uint32_t>{0, 5}, std::pair<uint32_t, uint32_t>{5, 0}}) {
        info.pixelAspectX = aspect.first;
        info.pixelAspectY = aspect.second;
        info.flags = 0;
        sink->scheduled = nullptr;
        decoderTransferFrameData(*sink, planes, info, kScheduleImmediate, 10);
        ASSERT_NE(sink->scheduled, nullptr);
        EXPECT_EQ(sink->scheduled->pixelAspectX, 1u);
        EXPECT_EQ(sink->scheduled->pixelAspectY, 1u);
        EXPECT_EQ(sink->scheduled->flags, 0u);
        sink->returnFrame(sink->scheduled);
    }
}

// Metadata item 132: NTP time and a time-zone byte of -4 (quarter hours).
std::vector<uint8_t> transferTimeItem() {
    return {0, 132, 0, 9, 0xE0, 0, 0, 0, 0x80, 0, 0, 0, 0xFC};
}

TEST(FrameDescription, FromEncodedFrameInfo) {
    const struct {
        uint32_t flags;
        uint32_t frameFlags;
    } cases[] = {
        {EncodedFrameInfo::FlagKey, VFF_IFrame},
        {EncodedFrameInfo::FlagP, VFF_PFrame},
        {EncodedFrameInfo::FlagB, VFF_BFrame},
        {EncodedFrameInfo::FlagKey | EncodedFrameInfo::FlagP, VFF_IFrame},
        {EncodedFrameInfo::FlagP | EncodedFrameInfo::FlagB, VFF_PFrame},
        {EncodedFrameInfo::FlagB | EncodedFrameInfo::FlagDiscontinuity, VFF_BFrame | VFF_Discontinuity},
        {EncodedFrameInfo::FlagInterlaced, 0},
    };
    for (const auto& c : cases) {
        EncodedFrameInfo info;
        info.flags = c.flags;
        info.displayWidth = 1280;
        info.displayHeight = 720;
        info.rtpTimestamp = 0x1'2345'6789;
        info.frameNumber = 5;
        info.presentationTime = 1000;
        info.completionTime = 2000;
        VideoFrame frame;
        frame.utcTime = 99;
        describeFrameFromInfo(frame, info);
        EXPECT_EQ(frame.flags, c.frameFlags) << c.flags;
        EXPECT_EQ(frame.width, 1280);
        EXPECT_EQ(frame.height, 720);
        EXPECT_EQ(frame.rtpTimestamp, 0x23456789u);
        EXPECT_EQ(frame.frameNumber, 5u);
        EXPECT_EQ(frame.presentationTime, 1000u);
        EXPECT_EQ(frame.completionTime, 2000u);
        EXPECT_EQ(frame.utcTime, 0u) << "no time item, no UTC time";
    }

    EncodedFrameInfo timed;
    const std::vector<uint8_t> message = transferTimeItem();
    FrameMetadata::init(timed.metadata);
    ASSERT_TRUE(FrameMetadata::parse(timed.metadata, message.data(), message.size()));
    VideoFrame frame;
    describeFrameFromInfo(frame, timed);
    const sys::Time64 utc = sys::ntpToTime64((uint64_t(0xE0000000u) << 32) | 0x80000000u);
    EXPECT_EQ(frame.utcTime, utc);
    EXPECT_EQ(frame.localTime, utc - 3600 * 90000);
    EXPECT_EQ(frame.metadata.header.timeZoneOffset, -3600);
}

TEST(FrameDescription, JpegPicturePlanesAspectAndTime) {
    uint8_t y[4] = {}, u[1] = {}, v[1] = {};
    io::YUVImage picture;
    picture.kind = 1;
    picture.y = y;
    picture.u = u;
    picture.v = v;
    picture.yStride = 32;
    picture.uStride = 16;
    picture.vStride = 17;
    struct Case {
        uint32_t width, height;
        uint16_t jfif, horizontal, vertical;
        uint32_t aspectX, aspectY;
    };
    const Case cases[] = {
        {640, 480, 0, 1, 1, 1, 1}, {640, 480, 1, 2, 3, 3, 2},    {640, 480, 1, 0, 3, 1, 1},
        {640, 480, 1, 3, 0, 1, 1}, {704, 288, 1, 1, 1, 12, 22},  {704, 288, 0, 1, 1, 1, 1},
        {704, 288, 1, 2, 1, 1, 2}, {352, 288, 1, 1, 1, 108, 99}, {176, 144, 1, 1, 1, 108, 99},
        {704, 576, 1, 1, 1, 1, 1}, {352, 144, 1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        picture.width = c.width;
        picture.height = c.height;
        picture.metadata.jfif = c.jfif;
        picture.metadata.horizontalDensity = c.horizontal;
        picture.metadata.verticalDensity = c.vertical;
        FramePlanes planes;
        planes.pictureType = FramePlanes::PictureB;
        ExternalPictureInfo info;
        describeJpegPicture(picture, planes, info);
        EXPECT_EQ(planes.luma, y);
        EXPECT_EQ(planes.chromaU, u);
        EXPECT_EQ(planes.chromaV, v);
        EXPECT_EQ(planes.lumaPitch, 32u);
        EXPECT_EQ(planes.chromaUPitch, 16u);
        EXPECT_EQ(planes.chromaVPitch, 17u);
        EXPECT_EQ(planes.width, c.width);
        EXPECT_EQ(planes.height, c.height);
        EXPECT_EQ(planes.pictureType, uint32_t(FramePlanes::PictureKey));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.pixelAspectX, c.aspectX)
            << c.width << "x" << c.height << " " << c.horizontal << ":" << c.vertical;
        EXPECT_EQ(info.pixelAspectY, c.aspectY)
            << c.width << "x" << c.height << " " << c.horizontal << ":" << c.vertical;
        EXPECT_EQ(info.localTime, 0u);
    }

    const std::vector<uint8_t> message = transferTimeItem();
    std::memcpy(picture.metadata.payload, message.data(), message.size());
    picture.metadata.payloadLength = uint32_t(message.size());
    FramePlanes planes;
    ExternalPictureInfo info;
    describeJpegPicture(picture, planes, info);
    const sys::Time64 utc = sys::ntpToTime64((uint64_t(0xE0000000u) << 32) | 0x80000000u);
    EXPECT_EQ(info.localTime, utc - 3600 * 90000);
    EXPECT_EQ(info.metadata.header.timeZoneOffset, -3600);

    picture.kind = 0;
    planes.luma = y;
    describeJpegPicture(picture, planes, info);
    EXPECT_EQ(planes.luma, nullptr) << "a picture that was not decoded has no luma plane";
}

} // namespace
} // namespace video
