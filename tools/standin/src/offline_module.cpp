/*
 * Registers a create for the model that stores the records as asked, then shuts down connections
 * on the server's port during the first `times` calls, before the answer is returned.
 */
#include <standin/offline_module.h>

#include <standin/server.h>

#include "wire.h"

#include <atomic>
#include <memory>

namespace standin {

void dropAfterCreate(Server &server, const std::string &model, int times)
{
    auto left = std::make_shared<std::atomic<int>>(times);
    server.registerMethod(model, "create", [left, model](const CallRequest &c) -> json {
        const json vals = c.kwargs.contains("vals_list") ? c.kwargs["vals_list"]
                          : c.kwargs.contains("vals")    ? c.kwargs["vals"]
                          : c.args.empty()               ? json::object()
                                                         : c.args[0];
        json answer;
        if (vals.is_array()) {
            answer = json::array();
            for (const json &v : vals)
                answer.push_back(c.server.createRecord(model, v));
        } else {
            answer = c.server.createRecord(model, vals);
        }
        // fetch_sub yields the value before subtracting: with times = 2 the calls see 2, 1, 0, so
        // the third answers undisturbed. The records are already stored by now.
        if (left->fetch_sub(1) > 0)
            wire::shutdownConnections(c.server.port(), -1);
        return answer;
    });
}

}  // namespace standin
