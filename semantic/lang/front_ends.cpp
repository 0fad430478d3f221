// The dispatch table of the semantic front ends: one line per language.
#include "semantic/front_end.h"

#include "semantic/lang/cpp/c_front_end.h"
#include "semantic/lang/dart/dart_front_end.h"
#include "semantic/lang/go/go_front_end.h"
#include "semantic/lang/java/java_front_end.h"
#include "semantic/lang/js/js_front_end.h"
#include "semantic/lang/python/python_front_end.h"
#include "semantic/lang/rust/rust_front_end.h"

namespace pelidorn::semantic {

const std::vector<FrontEnd> &frontEnds() {
    static const std::vector<FrontEnd> table{
        go::frontEnd(),
        java::frontEnd(),
        python::frontEnd(),
        dart::frontEnd(),
        cpp::cFrontEnd(),
        cpp::cppFrontEnd(),
        rust::frontEnd(),
        js::javaScriptFrontEnd(),
        js::typeScriptFrontEnd(),
    };
    return table;
}

} // namespace pelidorn::semantic
