/*
 * Each double keeps every call's arguments in public containers and does nothing else; calls whose
 * arguments no test reads, such as soap_cancel, setioport, cancel_by_key and incoming_sms, are
 * dropped. A test hands the doubles to the bus, drives it, then reads the vectors and maps
 * directly or through RecordingMain's search helpers. RecordingComm alone guards its list and
 * gives out only a copy of it.
 */
#pragma once
// Recording stand-ins for the service side of the bus: the main thread's endpoint and the COMM and DB
// workers, each keeping what reached it for the test to look at. RecordingMain and RecordingDb are
// called in the thread they were made in (the bus posts to it); RecordingComm may run in a thread of
// its own, so its records are read through a lock.

#include "bus/service_bus.h"
#include "bus/workers.h"
#include "testsupport/scratch_env.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dovrel::test {

// One log call's topic and text, kept in call order in RecordingMain::lines.
struct RecordedLine {
    std::string topic;
    std::string text;
};

class RecordingMain : public service::MainEndpoint {
public:
    // Echoes to stderr only when verbose() is true, but records every line either way, so the
    // checks below give the same answer at any verbosity.
    void log(const std::string& topic, const std::string& text) override {
        if (verbose()) std::fprintf(stderr, "<%s> %s\n", topic.c_str(), text.c_str());
        lines.push_back({topic, text});
    }
    void show_status(const std::string& text) override { statuses.push_back(text); }
    void pass_incoming(const IncomingRecord& record) override { incoming.push_back(record); }
    void pass_outgoing(const OutgoingRequest& request) override { outgoing.push_back(request); }
    void soap_confirm(const std::string& key, SendStatus status) override { soap.emplace_back(key, status); }
    void soap_cancel(const std::string&, const std::string&) override {}
    void soap_recovered(const std::vector<std::string>& keys) override {
        recovered_soap.insert(recovered_soap.end(), keys.begin(), keys.end());
    }
    // Deltas add onto whatever value a set left; a key first seen here starts from zero, as
    // std::map value-initializes it, and deltas are not added to history.
    void soap_statistics_delta(const std::string& key, long long delta) override { statistics[key] += delta; }
    void soap_statistics_set(const std::string& key, long long value) override {
        statistics[key] = value;
        // The history keeps every set value in order: sets of 3 then 5 leave statistics[key] at 5
        // and history[key] as {3, 5}.
        history[key].push_back(value);
    }

    // Counts exact whole-text matches over all topics: a line logged three times gives 3, while a
    // line that only contains the text gives 0.
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& line : lines) n += line.text == text ? 1 : 0;
        return n;
    }
    // Both the topic and the text must be equal; the search stops at the first match.
    bool has(const std::string& topic, const std::string& text) const {
        for (const auto& line : lines) {
            if (line.topic == topic && line.text == text) return true;
        }
        return false;
    }
    // Substring search in the texts only, with the topic ignored; an empty needle matches as soon
    // as any line exists.
    bool contains(const std::string& needle) const {
        for (const auto& line : lines) {
            if (line.text.find(needle) != std::string::npos) return true;
        }
        return false;
    }

    std::vector<RecordedLine> lines;
    std::vector<std::string> statuses;
    std::vector<IncomingRecord> incoming;
    std::vector<OutgoingRequest> outgoing;
    std::vector<std::pair<std::string, SendStatus>> soap;
    std::vector<std::string> recovered_soap;
    std::map<std::string, long long> statistics;
    std::map<std::string, std::vector<long long>> history;
};

class RecordingComm : public service::CommWorker {
public:
    void setioport(const service::PortConfiguration&) override {}
    void push_sms(const OutgoingRequest& request) override {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    void cancel_by_key(const std::string&, const std::string&) override {}
    // Returns a copy made under the lock, so the caller can iterate it while the worker thread
    // keeps pushing.
    std::vector<OutgoingRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<OutgoingRequest> m_requests;
};

class RecordingDb : public service::DbWorker {
public:
    // Reports success without loading anything, so a rules load never fails through this double.
    Status read_dvr(const service::RulesLoad&) override { return ok_status(); }
    void incoming_sms(const IncomingRecord&) override {}
    void confirm_sent(const OutgoingRequest& request, SendStatus status) override {
        confirmations.push_back({request, status});
    }
    // Each call adds its batch as one element, even an empty one, so separate modem_away calls
    // stay apart.
    void modem_away(const std::vector<OutgoingRequest>& withdrawn) override { given_back.push_back(withdrawn); }
    void modem_back() override { ++modem_backs; }
    std::vector<std::pair<OutgoingRequest, SendStatus>> confirmations;
    std::vector<std::vector<OutgoingRequest>> given_back;  // each modem_away's requests
    int modem_backs = 0;
};

} // namespace dovrel::test
