/*
 * Ties the shared request pump to a scene through a stateless system.
 */
#include "engine/web/web_dispatch.h"

#include "engine/web/web.h"

namespace zest {

void WebDispatch::BeginFrame(Scene&) { Web::Pump(); }

void InstallWeb(Scene& scene) { scene.System<WebDispatch>(); }

}  // namespace zest
