#include "editor/MainComponent.h"

namespace quillmere
{
// The widgets' handlers: each forwards one widget event to a Session operation, unless refreshing.
void MainComponent::installHandlers() {}
} // namespace quillmere
