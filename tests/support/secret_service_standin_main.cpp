// The stand-in keyring as a program, for trying the application by hand
// against a desktop keyring that prompts: starts it on a private bus, prints
// the bus address, and serves until its standard input closes.
//   secret_service_standin never|dismissed|no-default
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "tests/support/secret_service_standin.h"

int main(int argc, char** argv) {
  using Behaviour = courier::testing::SecretServiceStandIn::Behaviour;
  const std::string mode = argc > 1 ? argv[1] : "never";
  Behaviour behaviour = Behaviour::kPromptNeverAnswered;
  if (mode == "dismissed") {
    behaviour = Behaviour::kPromptDismissed;
  } else if (mode == "no-default") {
    behaviour = Behaviour::kNoDefaultCollection;
  } else if (mode != "never") {
    std::fprintf(stderr, "usage: %s never|dismissed|no-default\n", argv[0]);
    return 2;
  }
  std::string why;
  auto standIn = courier::testing::SecretServiceStandIn::start(behaviour, &why);
  if (!standIn) {
    std::fprintf(stderr, "secret_service_standin: %s\n", why.c_str());
    return 1;
  }
  std::printf("%s\n", standIn->busAddress().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::fprintf(stderr, "secret_service_standin: %d prompts shown, %d dismissed by the client\n",
               standIn->promptsShown(), standIn->promptsDismissed());
  return 0;
}
