#pragma once
// Registers the first start's QML types (Tarvello.Firstrun); safe to call more than once.

namespace tq::firstrun {
void registerFirstrunTypes();
}
