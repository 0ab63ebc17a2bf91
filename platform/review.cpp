/*
 * Maps a ReviewError to a string literal, so the returned view stays valid for the whole run.
 */
#include "platform/review.h"

namespace zest::platform {

std::string_view ReviewErrorName(ReviewError error) {
    switch (error) {
        case ReviewError::NoError:
            return "NoError";
        case ReviewError::InvalidRequest:
            return "InvalidRequest";
        case ReviewError::InternalError:
            return "InternalError";
        case ReviewError::ServiceUnavailable:
            return "ServiceUnavailable";
    }
    // A value cast from outside the enumerators ends up here.
    return "InternalError";
}

}  // namespace zest::platform
