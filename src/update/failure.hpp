// What kind of step an update failed at, beside the failure's own words: the page tells
// the user the kind in their language and shows the words as the detail.
#pragma once

#include <string>
#include <utility>

#include "platform/result.hpp"

namespace tidyloom::update {

enum class FailureKind {
    network,    // the server could not be reached or the transfer broke
    server,     // the server refused, or sent something that is no release of ours
    signature,  // the download is not signed by the release key for this version
    no_key,     // this build carries no release key
    save,       // the download could not be stored on this computer
};

struct Failure {
    FailureKind kind;
    Error error;
};

inline Failure fail(FailureKind kind, Error error) { return Failure{kind, std::move(error)}; }

inline const std::string& error_text_of(const Failure& failure) { return failure.error.text; }

// A value, or a failure of a kind.
template <class T>
using Outcome = Result<T, Failure>;

}  // namespace tidyloom::update
