// The administration's requests from a workstation to the document server:
// jobs that a workstation runs on the server's modules and watches with
// request 58.
//
//   load (24): the client sends the document's number and its file's
//     content (a chunked stream) instead of an in-process card; the server
//     reads the card from the content and loads it, and answers the update
//     messenger of that one document (its messages are the document's
//     warnings; a message means the document failed);
//   modify (18) and delete (25): the same answer for the one document;
//   the module operations (clear, index, sort, receive, export, backup,
//     state, comparison, information field, field calculation, append):
//     their progress goes into the module base's update messenger, which
//     every client reads with request 58 while the operation runs.
// The server's own progress sinks and cards travel as handles the session
// is told to let through; nothing of the client names an object here.
#pragma once

#include <cstdint>

class vDataSocket;
class vPrmList;

// Serves the request when it is one of these; false leaves it to the
// session's ordinary serving.
bool vDocServeAdminRequest(vDataSocket& session, int32_t moduleId, int32_t code,
                           const vPrmList& input, vPrmList& answer, int32_t& result);
