#pragma once
// The common base of the image processors: the two-eye pipeline and the pupil and glint detectors. It holds
// nothing; it gives them a virtual destructor, so that each is destroyed whole through the base.

namespace VDNB2
{
class CVdProcACControl
{
public:
    CVdProcACControl() = default;
    virtual ~CVdProcACControl() = default;
    CVdProcACControl(const CVdProcACControl&) = delete;
    CVdProcACControl& operator=(const CVdProcACControl&) = delete;
};
} // namespace VDNB2
