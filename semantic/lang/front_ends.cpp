// The table of the semantic languages: one row per language, its description (what the scanner
// and the line reader read) and its parse entry.
#include "semantic/front_end.h"

#include "semantic/lang/cpp/c_front_end.h"
#include "semantic/lang/cpp/c_lexer.h"
#include "semantic/lang/dart/dart_front_end.h"
#include "semantic/lang/go/go_front_end.h"
#include "semantic/lang/go/go_lexer.h"
#include "semantic/lang/java/java_front_end.h"
#include "semantic/lang/js/js_front_end.h"
#include "semantic/lang/js/js_lexer.h"
#include "semantic/lang/python/python_front_end.h"
#include "semantic/lang/rust/rust_front_end.h"
#include "semantic/lang/rust/rust_lexer.h"

namespace pelidorn::semantic {

const std::vector<FrontEnd> &frontEnds() {
    static const std::vector<FrontEnd> table{
        makeFrontEnd(go::goDescription(), go::parseGo),
        makeFrontEnd(java::javaDescription(), java::parseJava),
        makeFrontEnd(python::pythonDescription(), python::parsePython),
        makeFrontEnd(dart::dartDescription(), dart::parseDart),
        makeFrontEnd(cpp::cDescription(), cpp::parseC),
        makeFrontEnd(cpp::cppDescription(), cpp::parseCpp),
        makeFrontEnd(rust::rustDescription(), rust::parseRust),
        makeFrontEnd(js::javaScriptDescription(), js::parseJavaScript),
        makeFrontEnd(js::typeScriptDescription(), js::parseTypeScript),
    };
    return table;
}

} // namespace pelidorn::semantic
