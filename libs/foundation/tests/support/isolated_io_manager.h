#pragma once

#include "io/io_manager_linux.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace testing_support {

// Points HOME and the XDG variables at a temporary folder for as long as it lives, so that an IO manager
// made meanwhile creates its folders there and not in the user's home.
class ScopedHome {
public:
    ScopedHome() {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            saved_[index(name)] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
        setenv("HOME", home_.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    }
    ~ScopedHome() {
        for (const char* name : kVariables) {
            const auto& value = saved_[index(name)];
            if (value) {
                setenv(name, value->c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    const TempFolder& folder() const { return home_; }

private:
    static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    static int index(const char* name) {
        for (int i = 0; i < 3; ++i) {
            if (std::string(kVariables[i]) == name) {
                return i;
            }
        }
        return 0;
    }

    TempFolder home_;
    std::optional<std::string> saved_[3];
};

// An IO manager over a temporary home, with a second temporary folder to work in.
class IsolatedIOManager {
public:
    IsolatedIOManager() : manager_(std::make_unique<io::IOManagerLinux>(nullptr, "Kelvara", "Kelvara")) {}

    io::IOManagerLinux& manager() { return *manager_; }
    const ScopedHome& home() const { return home_; }
    const TempFolder& work() const { return work_; }

private:
    ScopedHome home_;
    TempFolder work_;
    std::unique_ptr<io::IOManagerLinux> manager_;
};

} // namespace testing_support
