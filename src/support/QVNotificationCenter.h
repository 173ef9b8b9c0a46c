#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct QVNotification {
    std::string name;
    const void* object = nullptr; // the sender
    std::any userInfo;
};

// Delivers each posted notification synchronously, on the posting thread, to
// every observer of its name, in the order they were added.
class QVNotificationCenter {
public:
    using Handler = std::function<void(const QVNotification&)>;

    static QVNotificationCenter& defaultCenter();

    // Observes a name from any sender.
    void addObserver(const void* observer, const std::string& name, Handler handler);
    // Removes the observer from every name. Safe to call while a notification
    // is being delivered: a removed observer is not called afterwards.
    void removeObserver(const void* observer);
    void postNotificationName(const std::string& name, const void* object, std::any userInfo = {});

    size_t observerCount() const { return observations_.size(); }

private:
    struct Observation {
        uint64_t id;
        const void* observer;
        std::string name;
        Handler handler;
    };
    std::vector<Observation> observations_;
    uint64_t nextId_ = 1;
};
