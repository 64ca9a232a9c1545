#pragma once
// One page of the port settings dialog. The dialog shows the pages in order (the Line Parameters page
// first, the others sorted by key without regard to case), hands each the port's stored value (or the
// page's defaults) at every opening, and at OK stores every non-empty get_data result under the
// registry value "Plugin.<key>" ("PortSettings" for the Line Parameters page), all in one write.
// Values are the dictionaries of the settings pages in Tcl list form; secret fields arrive and leave
// in plain text: the dialog protects and unprotects them.

#include "platform/port_paths.h"
#include "runtime/result.h"

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace dovrel::panel {

class SettingsPage {
public:
    virtual ~SettingsPage() = default;

    // The page key: no "." in it ("modeminit", "w50soap"...).
    virtual std::string key() const = 0;
    // The title in the dialog's page list.
    virtual std::string title() const = 0;
    // The value shown when the port has none stored.
    virtual std::string defaults() const = 0;
    // Shows a stored value; an error leaves the page showing what it showed before.
    virtual Status set_data(const std::string& value) = 0;
    // The value to store, or "" to store nothing; an error stops OK before anything is written.
    virtual Result<std::string> get_data() = 0;
    // The help topic of the page's widgets ("contents" when it names none).
    virtual std::string help_topic() const { return "contents"; }
    // The page's widget; the dialog takes it into its page area.
    virtual QWidget* widget() = 0;

    // The port the dialog opens for, told before set_data, for pages whose choices depend on it.
    virtual void set_port(platform::RunAs run_as, int port) {
        (void)run_as;
        (void)port;
    }
    // Values of the port key that the page edits beside its dictionary (the HTTP gateway's address):
    // their names; the dialog shows each stored text (nullopt: none stored) at every opening and
    // writes what port_value gives at OK, with the pages' values (nullopt: leave the key as it is).
    virtual std::vector<std::string> port_value_names() const { return {}; }
    virtual void set_port_value(const std::string& name, const std::optional<std::string>& stored) {
        (void)name;
        (void)stored;
    }
    virtual std::optional<std::string> port_value(const std::string& name) const {
        (void)name;
        return std::nullopt;
    }
};

} // namespace dovrel::panel
