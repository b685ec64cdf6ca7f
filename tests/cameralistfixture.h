#pragma once
// Camera-list rows for the file and window tests.
#include "core/cameralist.h"

namespace cameralistfixture
{

inline CameraRows header()
{
    return {{"Cam Url/IP", "User", "PW"}};
}
inline const QStringList kEmpty{"", "", ""};

// The list with n camera rows cam1..camN, the newest first.
inline CameraRows cameras(int n)
{
    CameraRows rows = header();
    for (int i = 1; i <= n; ++i)
        rows << QStringList{QStringLiteral("cam%1").arg(i), "u", "p"};
    return rows;
}

} // namespace cameralistfixture
