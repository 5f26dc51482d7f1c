// TavFiles, the host's module for the page's file packages: the app's
// document and cache folders as app_files.h keeps them. Every method
// answers at once on the module thread, so the page may also wait for it (a
// package's synchronous functions). Contents cross as UTF-8 text or Base64;
// a failure rejects with the package's code and a message naming the URI.
//
//   folders()                         {document, cache}: file:// URIs, "/" last
//   info(uri)                         {type: "file" | "directory" | "other" |
//                                     "none", size, modificationTime,
//                                     creationTime} (milliseconds)
//   size(uri)                         a file's bytes, or a folder's files'
//   createFile(uri, {overwrite, intermediates})
//   createDirectory(uri, {overwrite, intermediates, idempotent})
//   write(uri, content, {encoding: "utf8" | "base64", append})
//   read(uri, encoding)               the content, as text or Base64
//   md5(uri)                          the file's MD5 digest, hex
//   list(uri)                         [{uri, isDirectory}], by name
//   delete(uri)                       a folder with all it holds
//   copy(from, to, {overwrite}) / move(from, to, {overwrite})
//                                     to is the destination itself
//   diskSpace()                       {total, available} bytes
//
// Implemented in files_module.cpp.
#pragma once

#include "platform/react/script_bridge.h"

namespace platform::react {

ScriptBridge::HostModule AppFilesHostModule();

}  // namespace platform::react
