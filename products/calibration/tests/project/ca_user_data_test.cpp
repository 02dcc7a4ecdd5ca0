#include "project/ca_user_data.h"

#include "io/tagged_archiver.h"
#include "support/isolated_io_manager.h"
#include "support/kill_sweep.h"
#include "support/temp_folder.h"
#include "utils/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string caUdRead(const std::string& path) {
    return testing_support::readTextFile(path);
}

class CaUserDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(caUserDataPath(&io_.manager(), &path_));
        EXPECT_NE(path_.find("userdata_calibration"), std::string::npos);
        createUserData(&data_, path_.c_str(), &io_.manager());
    }
    void TearDown() override { destroyUserData(&data_); }

    // A fresh object over the same file, loaded.
    CaUserData reload(bool* loaded = nullptr) {
        CaUserData fresh;
        createUserData(&fresh, path_.c_str(), &io_.manager());
        const bool ok = loadUserData(&fresh);
        if (loaded != nullptr) {
            *loaded = ok;
        }
        return fresh;
    }

    testing_support::IsolatedIOManager io_;
    std::string path_;
    CaUserData data_;
};

TEST_F(CaUserDataTest, LengthsAndTopicsSurviveASaveAndDefaultsFillTheRest) {
    EXPECT_FALSE(loadUserData(&data_)) << "no file yet";
    CaElementLengths* lengths = getElementLengths(&data_);
    EXPECT_FLOAT_EQ(lengths->getElementLength(kCaLengthKeyVerticalLineB), 1.8f);
    EXPECT_FLOAT_EQ(lengths->getElementLength(kCaLengthKeyGroundLine), 2.0f);
    EXPECT_FLOAT_EQ(lengths->getElementLength(kCaLengthKeyVerticalLine), 2.0f);

    lengths->setElementLength(kCaLengthKeyGroundLine, 3.5f);
    lengths->setElementLength(kCaLengthKeyGroundLine, 4.25f); // replaces, never a second entry
    sys::uuid_t topic;
    sys::generateUUID(&topic);
    getUserDataDictionary(&data_)->set(topic, "");
    ASSERT_TRUE(saveUserData(&data_));
    const std::string bytes = caUdRead(path_);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "caus");
    EXPECT_EQ(utils::loadLe32(bytes.data() + 4), 1u);
    EXPECT_EQ(utils::loadLe32(bytes.data() + 8), 12u);

    bool loaded = false;
    CaUserData back = reload(&loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(back.element_lengths.keys().size(), 1u);
    EXPECT_FLOAT_EQ(back.element_lengths.getElementLength(kCaLengthKeyGroundLine), 4.25f);
    EXPECT_FLOAT_EQ(back.element_lengths.getElementLength(kCaLengthKeyVerticalLineB), 1.8f);
    EXPECT_TRUE(back.seen_topics.find(topic).found);

    ASSERT_TRUE(resetUserData(&data_));
    CaUserData cleared = reload(&loaded);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(cleared.seen_topics.isEmpty());
    EXPECT_FLOAT_EQ(cleared.element_lengths.getElementLength(kCaLengthKeyGroundLine), 2.0f);
}

TEST_F(CaUserDataTest, ForeignAndDamagedFilesLoadEmpty) {
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
    };
    // A file with "cbdd" and the given records in "dvdi".
    auto file = [](uint32_t keyCount, uint32_t valueCount, uint32_t dictionaryVersion) {
        io::DynamicBufferRWStream stream(nullptr, 256, 256);
        uint8_t header[12];
        std::memcpy(header, "caus", 4);
        utils::storeLe32(header + 4, 1);
        utils::storeLe32(header + 8, 12);
        stream.write(header, 12);
        io::TaggedArchiver ar(&stream);
        ar.beginContainer(0x64646263, dictionaryVersion);
        app::SettingsDictionary().write(ar);
        ar.endContainer();
        ar.beginContainer(0x69647664, 1);
        const int32_t keys[3] = {1001, 1002, 1001};
        const float values[3] = {5.0f, 6.0f, 7.0f};
        ar.writeDataWithExtra(0x656b6469, keyCount, keys, 12, io::kArchiveInteger);
        ar.writeDataWithExtra(0x61766469, valueCount, values, 12, io::kArchiveFloat);
        ar.endContainer();
        return std::string(reinterpret_cast<const char*>(stream.data()), stream.tell());
    };
    const Case cases[] = {
        {"foreign magic", "Caus, not ours at all", false},
        {"short header", "caus", false},
        {"three pairs, one key twice", file(3, 3, 1), true},
        {"count beyond the payload", file(1000000, 3, 1), true},
        {"container of a later version", file(3, 3, 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::writeTextFile(path_, c.bytes);
        bool loaded = false;
        CaUserData read = reload(&loaded);
        EXPECT_EQ(loaded, c.loads);
        const bool pairs = std::string(c.what) == "three pairs, one key twice";
        EXPECT_EQ(read.element_lengths.keys().size(), pairs ? 2u : 0u);
        EXPECT_FLOAT_EQ(read.element_lengths.getElementLength(1001), pairs ? 5.0f : 2.0f);
    }
}

TEST_F(CaUserDataTest, AFailedSaveKeepsThePreviousFile) {
    getElementLengths(&data_)->setElementLength(kCaLengthKeyVerticalLine, 2.5f);
    ASSERT_TRUE(saveUserData(&data_));
    const std::string before = caUdRead(path_);
    CaUserData elsewhere;
    const std::string missing = io_.work() / "no/such/folder/userdata_calibration";
    createUserData(&elsewhere, missing.c_str(), &io_.manager());
    EXPECT_FALSE(saveUserData(&elsewhere));
    EXPECT_EQ(caUdRead(path_), before);
}

// A file that does not read back whole is kept beside before the next save writes what could be read and
// the defaults over it; a whole file is simply replaced.
TEST_F(CaUserDataTest, AnUnreadableFileIsKeptBesideBeforeTheNextSave) {
    getElementLengths(&data_)->setElementLength(kCaLengthKeyGroundLine, 3.5f);
    ASSERT_TRUE(saveUserData(&data_));
    const std::string whole = caUdRead(path_);
    io::DynamicBufferRWStream later(nullptr, 256, 256);
    later.write(whole.data(), 12);
    io::TaggedArchiver archive(&later);
    archive.beginContainer(0x64646263, 2);
    app::SettingsDictionary().write(archive);
    archive.endContainer();
    const std::string laterVersion(reinterpret_cast<const char*>(later.data()), later.tell());
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"foreign magic", "Caus" + whole.substr(4)},
        {"cut in the lengths", whole.substr(0, whole.size() - 3)},
        {"cut after the header", whole.substr(0, 12)},
        {"archive offset beyond the end",
         whole.substr(0, 8) + std::string("\xff\xff\x00\x00", 4) + whole.substr(12)},
        {"written by a later version", laterVersion},
    };
    const std::string aside = path_ + ".damaged";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(aside);
        testing_support::writeTextFile(path_, c.bytes);
        CaUserData read = reload();
        ASSERT_TRUE(std::filesystem::exists(aside));
        EXPECT_EQ(caUdRead(aside), c.bytes);
        EXPECT_TRUE(saveUserData(&read));
        EXPECT_EQ(caUdRead(aside), c.bytes) << "the save leaves the kept file alone";
        destroyUserData(&read);
    }
    std::filesystem::remove(aside);
    testing_support::writeTextFile(path_, whole);
    CaUserData read = reload();
    EXPECT_FALSE(std::filesystem::exists(aside));
    EXPECT_FLOAT_EQ(read.element_lengths.getElementLength(kCaLengthKeyGroundLine), 3.5f);
    destroyUserData(&read);
}

// Saves killed at any point leave the old or the new file, whole; the next save clears what they left.
TEST_F(CaUserDataTest, KilledSavesLeaveTheOldOrTheNewFile) {
    std::string versions[2];
    for (int i = 0; i < 2; ++i) {
        getElementLengths(&data_)->setElementLength(kCaLengthKeyGroundLine, 3.0f + static_cast<float>(i));
        ASSERT_TRUE(saveUserData(&data_));
        versions[i] = caUdRead(path_);
    }
    testing_support::killDuringSaves(
        40, testing_support::kKillSweepStepMicroseconds,
        [&](const std::function<void()>& ready) {
            ready();
            for (uint64_t n = 0;; ++n) {
                getElementLengths(&data_)->setElementLength(kCaLengthKeyGroundLine,
                                                            3.0f + static_cast<float>(n % 2));
                saveUserData(&data_);
            }
        },
        [&](int) {
            const std::string bytes = caUdRead(path_);
            ASSERT_TRUE(bytes == versions[0] || bytes == versions[1]) << bytes.size() << " bytes";
            ASSERT_FALSE(std::filesystem::exists(path_ + ".damaged"));
            ASSERT_TRUE(saveUserData(&data_));
            for (const auto& entry :
                 std::filesystem::directory_iterator(std::filesystem::path(path_).parent_path())) {
                ASSERT_EQ(entry.path().filename().string().find(".~tmp"), std::string::npos) << entry.path();
            }
        });
}

} // namespace
