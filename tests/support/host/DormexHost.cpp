// The host has no window system: no wake window is ever made, so the feature never starts.
#include "power/Dormex.h"

namespace VDNB2
{
struct Dormex::State
{
};

Dormex::Dormex(const std::string&, VDCamera_Smart*) {}

Dormex::~Dormex() = default;

bool Dormex::Start()
{
    return false;
}

void Dormex::Stop() {}
} // namespace VDNB2
