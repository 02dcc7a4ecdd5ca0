#pragma once
// What the calibration keeps per user, whatever the project: the help topics already shown and the length
// last entered for each kind of perspective element, offered for the next element of that kind. Stored in
// "userdata_calibration" in the application's data folder: a 12-byte header ("caus", version, archive
// offset) and a tagged archive. Main thread only.

#include "app/settings/settings_dictionary.h"
#include "io/io_fwd.h"
#include "sys/thread_checker.h"
#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kCaUserDataFileName[] = "userdata_calibration";

// Element kinds of the perspective stage, as keys of the entered lengths.
inline constexpr int32_t kCaLengthKeyGroundLine = 1001;
inline constexpr int32_t kCaLengthKeyVerticalLine = 1002;
inline constexpr int32_t kCaLengthKeyVerticalLineB = 1003;

// Entered lengths in metres by element kind; no key twice.
class CaElementLengths {
public:
    // More entries than this in a file are taken as damage.
    static constexpr uint32_t kMaxEntries = 1024;

    // The stored length, else 1.8 for the second kind of vertical element and 2.0 for every other key.
    float getElementLength(int32_t key) const;
    void setElementLength(int32_t key, float value);
    void clear();
    const std::vector<int32_t>& keys() const { return keys_; }
    const std::vector<float>& values() const { return values_; }
    // Takes over parallel arrays; pairs beyond the shorter one and repeated keys are dropped.
    void assign(const std::vector<int32_t>& keys, const std::vector<float>& values);

private:
    std::vector<int32_t> keys_;
    std::vector<float> values_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

struct CaUserData {
    io::IOManager* io_manager = nullptr;
    std::string path;
    app::SettingsDictionary seen_topics;
    CaElementLengths element_lengths;
};

// Empty data for the file at `path` (the caller takes it from the IO manager's application-data folder,
// caUserDataPath).
void createUserData(CaUserData* data, const char* path, io::IOManager* ioManager);
// The path of the file in the application-data folder; false when there is none.
bool caUserDataPath(io::IOManager* ioManager, std::string* path);
// False, with the data left empty, when the file is missing or not a user data file. A damaged section
// keeps what was read before it.
bool loadUserData(CaUserData* data);
// Writes the whole file through an atomic stream: true only when the new file replaced the old one.
bool saveUserData(CaUserData* data);
// Forgets the seen topics and the lengths, then saves.
bool resetUserData(CaUserData* data);
app::SettingsDictionary* getUserDataDictionary(CaUserData* data);
CaElementLengths* getElementLengths(CaUserData* data);
// Releases everything without saving.
void destroyUserData(CaUserData* data);
