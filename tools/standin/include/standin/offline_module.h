#pragma once

// Faults of the offline quotation upload that the generic fault list cannot express.

#include <string>

namespace standin {

class Server;

// Replaces `model`'s "create": the first `times` calls store the record and then close the
// caller's connection without answering (the server made the record, the client never hears
// of it); later calls create normally.
void dropAfterCreate(Server &server, const std::string &model, int times = 1);

}  // namespace standin
