#pragma once
// The Rust front end: conversion row, parse entry and registration.

#include "semantic/converter.h"
#include "semantic/front_end.h"
#include "semantic/lang/rust/rust_parser.h"

namespace pelidorn::semantic::rust {

inline constexpr NodeKind kRustPrototype = NodeKind::rustPrototype;
inline constexpr NodeKind kRustMacro = NodeKind::rustMacro;
inline constexpr NodeKind kRustModule = NodeKind::rustModule;

// How Rust records become nodes. Rust folds a "loop" that starts with a break test, swaps
// negated ifs and folds guard clauses; macros and modules are its own records.
const ConversionRow &conversionRow();

// The parse entry: root or null.
UsirNodePtr parseRust(const QString &text);

FrontEnd frontEnd();

} // namespace pelidorn::semantic::rust
