// CredentialError: why the credential store refused a call, and the sentence shown for it.
// Commands hand text() to the page as their error text.
#pragma once

#include <string>

namespace tessari::credentials {

struct CredentialError {
  enum class Kind {
    NoStore,  // this build has no operating-system credential store
    NotOurs,  // the name is not one of the seven entry names; detail holds it
    Refused,  // the keyring layer failed; detail holds its message
  };
  Kind kind = Kind::Refused;
  std::string detail;

  std::string text() const;
};

CredentialError no_store();
CredentialError not_ours(std::string name);
CredentialError refused(std::string message);

}  // namespace tessari::credentials
