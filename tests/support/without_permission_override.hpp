// Takes the power to ignore file permissions away from a test running as
// root, for as long as the object lives, so that a folder without write
// permission refuses writes as it would for any user. Does nothing for
// other users, who have no such power.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

namespace halvane::testing {

class without_permission_override {
public:
    without_permission_override() {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &m_header, m_saved) != 0) throw std::runtime_error("capget failed");
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        if (syscall(SYS_capset, &m_header, reduced) != 0) throw std::runtime_error("capset failed");
    }
    ~without_permission_override() { syscall(SYS_capset, &m_header, m_saved); }
    without_permission_override(const without_permission_override&) = delete;
    without_permission_override& operator=(const without_permission_override&) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
};

}  // namespace halvane::testing
