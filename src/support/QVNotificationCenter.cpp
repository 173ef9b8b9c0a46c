#include "support/QVNotificationCenter.h"

#include <algorithm>

QVNotificationCenter& QVNotificationCenter::defaultCenter() {
    static QVNotificationCenter center;
    return center;
}

void QVNotificationCenter::addObserver(const void* observer, const std::string& name, Handler handler) {
    observations_.push_back({nextId_++, observer, name, std::move(handler)});
}

void QVNotificationCenter::removeObserver(const void* observer) {
    std::erase_if(observations_, [observer](const Observation& o) { return o.observer == observer; });
}

void QVNotificationCenter::postNotificationName(const std::string& name, const void* object, std::any userInfo) {
    QVNotification notification{name, object, std::move(userInfo)};
    // Handlers may add or remove observers; deliver to those registered at
    // posting time that are still registered when their turn comes.
    std::vector<uint64_t> ids;
    for (const auto& o : observations_)
        if (o.name == name) ids.push_back(o.id);
    for (uint64_t id : ids) {
        auto it = std::find_if(observations_.begin(), observations_.end(),
                               [id](const Observation& o) { return o.id == id; });
        if (it == observations_.end()) continue;
        Handler handler = it->handler; // the observation may go away during the call
        handler(notification);
    }
}
