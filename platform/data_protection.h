#pragma once
// Protection of secret fields (SIM PIN, mailbox and gateway passwords) at rest.
//
// A protected text is the marker "DVPROT1:" followed by Base64 of nonce (12 bytes), AES-256-GCM
// ciphertext and tag (16 bytes). The key is 32 random bytes in a file of the scope, created 0600 on
// first use: user scope $XDG_CONFIG_HOME/dovrel/keys/user.key (the desktop process and its editor),
// machine scope <machine root>/keys/machine.key (the machine-wide service). A text without the marker
// is a plain value stored before protection existed and is taken as it stands. Empty stays empty.

#include "platform/port_paths.h"
#include "runtime/result.h"

#include <string>
#include <string_view>

namespace dovrel::platform {

enum class ProtectionScope { user, machine };

inline constexpr std::string_view kProtectedMarker = "DVPROT1:";

// user for the desktop process, machine for the machine-wide service.
ProtectionScope protection_scope_of(RunAs run_as);

bool is_protected(std::string_view stored);

class DataProtection {
public:
    // Key files in the folders of the environment (see above).
    DataProtection();
    DataProtection(std::string user_key_file, std::string machine_key_file);

    // The marker and the cipher text; "" for "". Creates the scope's key on first use.
    Result<std::string> protect(ProtectionScope scope, std::string_view plain) const;
    // The plain text; a text without the marker comes back unchanged. A damaged text, or one
    // protected under another key, is an error (which never contains the secret).
    Result<std::string> unprotect(ProtectionScope scope, std::string_view stored) const;

private:
    Result<std::string> key_of(ProtectionScope scope, bool create) const;

    std::string m_user_key_file;
    std::string m_machine_key_file;
};

// The settings pages' secret fields: pin of page pin, password of page x01bypop, passwd of pages
// x0ccgw and x0cdftp. These transform one page's dictionary (its list form) field by field; other
// pages and fields pass unchanged, and so does a text that is no dictionary.
Result<std::string> protect_secret_fields(const DataProtection& protection, ProtectionScope scope,
                                          std::string_view page_key, std::string_view page_dict);
Result<std::string> unprotect_secret_fields(const DataProtection& protection, ProtectionScope scope,
                                            std::string_view page_key, std::string_view page_dict);

} // namespace dovrel::platform
