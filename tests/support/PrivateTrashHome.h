#pragma once

// Points the home and data folders at a folder of the test process's own before GLib first
// reads them (GLib keeps what it read for the process's life), so every trash a test reaches is
// a private one: <home>/.local/share/Trash, or the trash of a file system mounted for the test.
// Made once a process, when the process starts, and removed when it ends. Child processes
// inherit it.

#include <glib.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

class PrivateTrashHome {
public:
    static const PrivateTrashHome& instance() {
        // Never destroyed: the folder goes at exit, after everything else.
        static const PrivateTrashHome* made = new PrivateTrashHome();
        return *made;
    }
    const std::string& home() const { return m_home; }
    const std::string& dataHome() const { return m_dataHome; }
    std::string trash() const { return m_dataHome + "/Trash"; }
    // Whether GLib took these folders (it did unless something read them before).
    bool inEffect() const {
        return !m_home.empty() && m_home == g_get_home_dir() && m_dataHome == g_get_user_data_dir();
    }

private:
    PrivateTrashHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "snapora-home-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        m_root = pattern;
        m_home = m_root + "/home";
        m_dataHome = m_home + "/.local/share";
        std::error_code ignored;
        std::filesystem::create_directories(m_dataHome, ignored);
        ::setenv("HOME", m_home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", m_dataHome.c_str(), 1);
        std::atexit([] {
            std::error_code ignoredAtExit;
            std::filesystem::remove_all(instance().m_root, ignoredAtExit);
        });
    }
    std::string m_root, m_home, m_dataHome;
};

// At the process's start, before any test (or GLib) runs.
inline const bool kPrivateTrashHomeMade = (PrivateTrashHome::instance(), true);

}  // namespace test_support
