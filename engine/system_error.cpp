#include "engine/system_error.h"

#include <clocale>
#include <cstring>
#include <locale.h>

namespace pelidorn {

QString systemErrorText(int error) {
    // Read on the first error only; kept for the rest of the run. A locale the environment names
    // but the system lacks leaves the C library's own texts, as setting it would.
    static const locale_t environmentLocale = ::newlocale(LC_ALL_MASK, "", locale_t(nullptr));
    if (environmentLocale != locale_t(nullptr))
        return QString::fromLocal8Bit(::strerror_l(error, environmentLocale));
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace pelidorn
