// A separate process that uses the store, for the tests that need one: one
// killed in the middle of writing, one running as another user.
//
//   store_tool set KEY VALUE | get KEY | remove KEY
//       prints "resolved <json>" or "rejected <message>"
//   store_tool hammer KEY ROUND
//       sets KEY to HammerValue(ROUND, 0), (ROUND, 1), ... without end,
//       printing each index once its promise has resolved
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/store/hammer_value.h"
#include "tests/store/store_module.h"

using tavrone::testing::Outcome;
using tavrone::testing::StoreModule;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string command = argv[1];
  StoreModule store;
  if (command == "hammer" && argc == 4) {
    int round = std::atoi(argv[3]);
    for (int index = 0;; ++index) {
      Outcome outcome = store.Call("setItem", {argv[2], tavrone::testing::HammerValue(round, index)});
      if (!outcome.resolved) {
        std::printf("rejected %s\n", outcome.message.c_str());
        return 1;
      }
      std::printf("%d\n", index);
      std::fflush(stdout);
    }
  }
  nlohmann::json arguments = nlohmann::json::array();
  for (int i = 2; i < argc; ++i) arguments.push_back(argv[i]);
  std::string method = command == "set" ? "setItem" : command == "get" ? "getItem" : "removeItem";
  Outcome outcome = store.Call(method, arguments);
  if (outcome.resolved) {
    std::printf("resolved %s\n", outcome.value.dump().c_str());
  } else {
    std::printf("rejected %s\n", outcome.message.c_str());
  }
  return 0;
}
