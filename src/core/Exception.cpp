#include "core/Exception.h"

// The program's own exceptions give their QString directly; others have what() decoded as local
// 8-bit.
QString ExceptionMessage(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    return QString::fromLocal8Bit(e.what());
}
