/*
 * Maps each sign-in status to its fixed text; a value outside the enum falls through the switch to
 * InternalError.
 */
#include "platform/games.h"

namespace zest::platform {

std::string_view SignInStatusName(SignInStatus status) {
    switch (status) {
        case SignInStatus::Success:
            return "Success";
        case SignInStatus::InternalError:
            return "InternalError";
        case SignInStatus::Canceled:
            return "Canceled";
    }
    return "InternalError";
}

}  // namespace zest::platform
