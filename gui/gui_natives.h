#pragma once
// The GUI's script functions and script type names ("widget", "animation", "xmldoc").

namespace CSS {
class Context;
}

namespace ahead {

void RegisterGuiNatives(CSS::Context& context);

}  // namespace ahead
