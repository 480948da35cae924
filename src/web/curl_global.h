#pragma once
// libcurl's process-wide set-up, done once before the first use and never undone: workers that
// outlive main() may still be inside a transfer while the process ends. The process keeps the
// buffers that replies free from then on.

#include <curl/curl.h>

#include <mutex>

#include "runtime/memory.h"

namespace luxi::web::detail {

inline void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] {
    runtime::keepFreedBuffersForReuse();
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

}  // namespace luxi::web::detail
