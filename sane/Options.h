// Options.h: the backend's SANE options under their standard names, and the values chosen.
#pragma once

#include <sane/sane.h>

#include "sane/Geometry.h"

namespace rlx::sane {

enum OptionIndex : int {
    kOptCount,
    kOptStandardGroup,
    kOptMode,
    kOptResolution,
    kOptSource,
    kOptGeometryGroup,
    kOptTopLeftX,
    kOptTopLeftY,
    kOptBottomRightX,
    kOptBottomRightY,
    kOptEnhancementGroup,
    kOptSwCrop,
    kOptSwDeskew,
    kOptSwRotate,
    kOptSensorsGroup,
    kOptCardAtSlot,
    kOptCardInside,
    kOptionCount,
};

/// \brief Descriptors and values of the settable options; the sensor options are read from the
/// unit by the handle.
class Options {
public:
    Options();

    const SANE_Option_Descriptor &descriptor(int index) const { return descriptors_[index]; }
    static bool isSensor(int index) { return index == kOptCardAtSlot || index == kOptCardInside; }
    /// \brief Copies the value of a settable option (or the option count) into \p value.
    SANE_Status get(int index, void *value) const;
    /// \brief Takes \p value, adjusted to the allowed one it stands for (the nearest number, the
    /// one string it is a prefix of, without regard to case) and writes that back into
    /// \p value, with SANE_INFO_INEXACT when it differs from what was given.
    SANE_Status set(int index, void *value, SANE_Int *info);
    const ScanSettings &settings() const { return settings_; }

private:
    /// Takes swcrop, swdeskew or swrotate: the card form, and the scan area (in)active with it.
    void takeSoftware(int index, SANE_Word value);

    SANE_Option_Descriptor descriptors_[kOptionCount];
    ScanSettings settings_;
    SANE_Fixed area_[4];  ///< tl-x, tl-y, br-x, br-y as set, so they read back exactly
    SANE_Bool software_[3] = {SANE_FALSE, SANE_FALSE, SANE_FALSE};  ///< swcrop, swdeskew, swrotate
};

}  // namespace rlx::sane
