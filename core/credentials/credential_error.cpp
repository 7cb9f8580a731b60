// Texts of the credential store's refusals.
#include "core/credentials/credential_error.hpp"

#include <utility>

namespace tessari::credentials {

std::string CredentialError::text() const {
  switch (kind) {
    case Kind::NoStore:
      return "this build has no OS credential store";
    case Kind::NotOurs:
      return detail + " is not one of this app's credential entries";
    case Kind::Refused:
      break;
  }
  return "the credential store refused: " + detail;
}

CredentialError no_store() {
  return {CredentialError::Kind::NoStore, {}};
}
CredentialError not_ours(std::string name) {
  return {CredentialError::Kind::NotOurs, std::move(name)};
}
CredentialError refused(std::string message) {
  return {CredentialError::Kind::Refused, std::move(message)};
}

}  // namespace tessari::credentials
