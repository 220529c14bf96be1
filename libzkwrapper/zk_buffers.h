// Per-thread reusable buffers of the node operations. Node data and JSON
// texts may each be up to 1 MiB and tree walks recurse, so the buffers live
// on the heap, one of each per thread, allocated on first use and reused by
// every later call of that thread. A caller must be done with a buffer before
// it calls anything that may use the same one.
#pragma once

namespace zkwrapper {

// 1 MiB bounds node data read from ZooKeeper and one metadata document.
const int kNodeDataSize = 1048576;
// Packed child lists stored in the read cache.
const int kChildListSize = 5242880;

// kNodeDataSize + 1 bytes: node data read from ZooKeeper and a terminator.
char* node_data_buffer();
// kNodeDataSize bytes: JSON text on its way to a node or to a caller.
char* json_text_buffer();
// kChildListSize bytes: a packed child list of the read cache.
char* child_list_buffer();

}  // namespace zkwrapper
