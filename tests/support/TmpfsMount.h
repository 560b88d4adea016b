#pragma once

// A small tmpfs mounted over a folder for the length of a test (root only): a full disk, a
// read-only folder, a file system of its own.

#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace test_support {

class TmpfsMount {
public:
    TmpfsMount(const std::string& where, const std::string& options) : m_where(where) {
        if (::geteuid() != 0) return;
        m_mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TmpfsMount() {
        if (m_mounted) ::umount2(m_where.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return m_mounted; }
    // Turns the mount read-only.
    bool remountReadOnly() {
        return m_mounted &&
               ::mount("tmpfs", m_where.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string m_where;
    bool m_mounted = false;
};

}  // namespace test_support
