#include "pdf/pdf_text.h"

#include "pdf/pdf_filters.h"
#include "pdf/pdf_glyph_tables.h"
#include "pdf/pdf_lexer.h"

#include <QFile>
#include <QtDebug>
#include <algorithm>
#include <cmath>

namespace pelidorn {

namespace {

QByteArray withoutSubsetTag(const QByteArray &name) {
    const int plus = name.indexOf('+');
    return plus == 6 ? name.mid(7) : name;
}

// Common aliases of the standard fonts, so their metrics apply when the widths are not in the file.
QByteArray standardFontName(QByteArray name) {
    name = withoutSubsetTag(name);
    static const std::pair<const char *, const char *> aliases[] = {
        {"Arial", "Helvetica"},           {"Arial,Bold", "Helvetica-Bold"},  {"Arial-BoldMT", "Helvetica-Bold"},
        {"ArialMT", "Helvetica"},         {"TimesNewRoman", "Times-Roman"},  {"TimesNewRomanPSMT", "Times-Roman"},
        {"TimesNewRoman,Bold", "Times-Bold"}, {"CourierNew", "Courier"},
    };
    for (const auto &[from, to] : aliases)
        if (name == from)
            return to;
    return name;
}

const char *const *encodingTable(const PdfObject &name) {
    if (name.isName("WinAnsiEncoding"))
        return pdftables::kWinAnsiEncoding;
    if (name.isName("MacRomanEncoding"))
        return pdftables::kMacRomanEncoding;
    if (name.isName("StandardEncoding"))
        return pdftables::kStandardEncoding;
    return nullptr;
}

PdfDictionary dictOf(PdfObjectStore &store, const PdfObject &o) {
    const PdfObject r = store.resolveObject(o);
    if (r.isDictionary() || r.isStream())
        return r.dict();
    return {};
}

// The encoding written into an embedded Type 1 program's clear-text part ("dup 58 /period put" lines), for
// fonts whose dictionary leaves the encoding to the program. False when the program has none of its own.
bool readType1BuiltinEncoding(const PdfDictionary &descriptor, PdfObjectStore &store, QByteArray (&names)[256]) {
    const PdfObject program = store.resolveObject(descriptor.get("FontFile"));
    if (!program.isStream())
        return false;
    QByteArray clear = decodeStream(program, store.resolver()).bytes;
    const qint64 length1 = store.resolveObject(program.dict().get("Length1")).intValue();
    const qsizetype eexec = clear.indexOf("eexec");
    qsizetype end = eexec >= 0 ? eexec : clear.size();
    if (length1 > 0 && length1 < end)
        end = qsizetype(length1);
    clear.truncate(end);
    const qsizetype at = clear.indexOf("/Encoding");
    if (at < 0 || clear.mid(at, 40).contains("StandardEncoding"))
        return false;
    PdfLexer lexer(clear, at);
    bool any = false;
    for (;;) {
        const PdfToken t = lexer.nextToken();
        if (t.type == TokenType::eof || (t.type == TokenType::keyword && (t.text == "readonly" || t.text == "def")))
            break;
        if (t.type != TokenType::keyword || t.text != "dup")
            continue;
        const PdfToken code = lexer.nextToken();
        const PdfToken name = lexer.nextToken();
        if (code.type == TokenType::integer && name.type == TokenType::name && code.intValue >= 0 &&
            code.intValue < 256) {
            if (!any)
                for (QByteArray &n : names)
                    n.clear();
            names[code.intValue] = name.text;
            any = true;
        }
    }
    return any;
}

} // namespace

// ---------------------------------------------------------------------------------------------- fonts

std::shared_ptr<PdfSimpleFont> PdfSimpleFont::load(const PdfDictionary &font, PdfObjectStore &store) {
    auto f = std::make_shared<PdfSimpleFont>();
    const QByteArray baseFont = standardFontName(store.resolveObject(font.get("BaseFont")).text());

    const char *const *base = pdftables::kStandardEncoding;
    const PdfObject encoding = store.resolveObject(font.get("Encoding"));
    PdfArray differences;
    if (encoding.isName()) {
        if (const char *const *t = encodingTable(encoding))
            base = t;
    } else if (encoding.isDictionary()) {
        if (const char *const *t = encodingTable(store.resolveObject(encoding.dict().get("BaseEncoding"))))
            base = t;
        const PdfObject d = store.resolveObject(encoding.dict().get("Differences"));
        if (d.isArray())
            differences = d.items();
    }
    for (int code = 0; code < 256; ++code)
        if (base[code])
            f->m_names[code] = base[code];
    const PdfDictionary descriptor = dictOf(store, font.get("FontDescriptor"));
    const bool namedBase = encoding.isName() ||
                           (encoding.isDictionary() && encoding.dict().contains("BaseEncoding"));
    if (!namedBase)
        readType1BuiltinEncoding(descriptor, store, f->m_names);
    qint64 next = 0;
    for (const PdfObject &item : differences) {
        const PdfObject v = store.resolveObject(item);
        if (v.isNumber()) {
            next = v.intValue();
        } else if (v.isName()) {
            if (next >= 0 && next < 256)
                f->m_names[next] = v.text();
            ++next;
        }
    }

    const std::optional<ToUnicodeMap> toUnicode = readToUnicode(font, store);
    for (int code = 0; code < 256; ++code) {
        QString text = toUnicode ? unicodeForCode(*toUnicode, PdfCode(code)) : QString();
        if (text.isEmpty())
            text = glyphNameToUnicode(std::string_view(f->m_names[code].constData(), size_t(f->m_names[code].size())));
        f->m_texts[code] = text;
    }

    const double missing = store.resolveObject(descriptor.get("MissingWidth")).doubleValue();
    const PdfObject widths = store.resolveObject(font.get("Widths"));
    const qint64 first = store.resolveObject(font.get("FirstChar")).intValue();
    for (int code = 0; code < 256; ++code) {
        const QByteArray &name = f->m_names[code];
        const auto standard = standardFontWidth(std::string_view(baseFont.constData(), size_t(baseFont.size())),
                                                std::string_view(name.constData(), size_t(name.size())));
        f->m_widths[code] = standard ? *standard : missing;
    }
    if (widths.isArray()) {
        const PdfArray &w = widths.items();
        for (qint64 i = 0; i < qint64(w.size()); ++i) {
            const qint64 code = first + i;
            if (code >= 0 && code < 256)
                f->m_widths[code] = store.resolveObject(w[size_t(i)]).doubleValue();
        }
    }
    return f;
}

std::vector<PdfGlyph> PdfSimpleFont::decode(const QByteArray &bytes) const {
    std::vector<PdfGlyph> out;
    out.reserve(size_t(bytes.size()));
    for (const char ch : bytes) {
        const int code = uchar(ch);
        out.push_back(PdfGlyph{PdfCode(code), code, m_widths[code], m_texts[code]});
    }
    return out;
}

std::shared_ptr<PdfType0Font> PdfType0Font::load(const PdfDictionary &font, PdfObjectStore &store) {
    auto f = std::make_shared<PdfType0Font>();
    const PdfObject encoding = store.resolveObject(font.get("Encoding"));
    if (encoding.isStream())
        f->m_cmap = PdfCMap::fromProgram(parseCMapProgram(decodeStream(encoding, store.resolver()).bytes));
    else
        f->m_cmap = PdfCMap::identityCMap(); // Identity-H/-V; other named CMaps are read as two-byte codes too
    f->m_toUnicode = readToUnicode(font, store);

    const PdfObject descendants = store.resolveObject(font.get("DescendantFonts"));
    if (!descendants.isArray() || descendants.items().empty())
        throw PdfFormatException(QStringLiteral("Composite font without a descendant font"));
    const PdfDictionary cidFont = dictOf(store, descendants.items().front());
    const PdfObject dw = store.resolveObject(cidFont.get("DW"));
    if (dw.isNumber())
        f->m_defaultWidth = dw.doubleValue();
    const PdfObject w = store.resolveObject(cidFont.get("W"));
    if (w.isArray()) {
        const PdfArray &items = w.items();
        // CIDs outside 0..2^31 are ignored and one font stores at most kMaxWidths entries, so that a
        // "0 2000000000 500" entry or thousands of wide ranges cannot fill memory (and no difference overflows).
        constexpr qint64 kMaxCid = qint64(1) << 31;
        constexpr qint64 kMaxWidths = qint64(1) << 20;
        qint64 stored = 0;
        for (size_t i = 0; i + 1 < items.size() && stored < kMaxWidths;) {
            const qint64 firstCid = store.resolveObject(items[i]).intValue();
            const PdfObject second = store.resolveObject(items[i + 1]);
            const bool valid = firstCid >= 0 && firstCid < kMaxCid;
            if (second.isArray()) {
                qint64 cid = firstCid;
                for (const PdfObject &v : second.items()) {
                    if (valid && cid < kMaxCid && stored++ < kMaxWidths)
                        f->m_widths.insert(cid, store.resolveObject(v).doubleValue());
                    ++cid;
                }
                i += 2;
            } else if (i + 2 < items.size()) {
                const qint64 last = second.intValue();
                const double width = store.resolveObject(items[i + 2]).doubleValue();
                if (valid && last >= firstCid && last < kMaxCid)
                    for (qint64 cid = firstCid; cid <= last && stored < kMaxWidths; ++cid, ++stored)
                        f->m_widths.insert(cid, width);
                i += 3;
            } else {
                break;
            }
        }
    }
    return f;
}

double PdfType0Font::widthOfCid(qint64 cid) const { return m_widths.value(cid, m_defaultWidth); }

std::vector<PdfGlyph> PdfType0Font::decode(const QByteArray &bytes) const {
    std::vector<PdfGlyph> out;
    for (const PdfCodeSpan &span : splitCodes(m_cmap, bytes)) {
        const qint64 cid = cidForCode(m_cmap, span.code);
        QString text = m_toUnicode ? unicodeForCode(*m_toUnicode, span.code) : QString();
        out.push_back(PdfGlyph{span.code, int(std::clamp<qint64>(cid, 0, 0xFFFF)), widthOfCid(cid), text});
    }
    return out;
}

std::shared_ptr<PdfFont> PdfFontCache::fontFor(const PdfObject &fontRef, PdfObjectStore &store) {
    const bool cacheable = fontRef.isReference();
    if (cacheable) {
        if (m_failed.contains(fontRef.refNumber()))
            return nullptr;
        if (auto it = m_byObject.constFind(fontRef.refNumber()); it != m_byObject.constEnd())
            return *it;
    }
    std::shared_ptr<PdfFont> font;
    try {
        const PdfObject o = store.resolveObject(fontRef);
        if (o.isDictionary() || o.isStream()) {
            const PdfDictionary &d = o.dict();
            const PdfObject subtype = store.resolveObject(d.get("Subtype"));
            if (subtype.isName("Type0"))
                font = PdfType0Font::load(d, store);
            else if (!subtype.isName("Type3"))
                font = PdfSimpleFont::load(d, store);
        }
    } catch (const PdfException &) {
        font = nullptr; // a font that cannot be loaded shows no text
    }
    if (cacheable) {
        if (font)
            m_byObject.insert(fontRef.refNumber(), font);
        else
            m_failed.insert(fontRef.refNumber(), true);
    }
    return font;
}

// ----------------------------------------------------------------------------------------- interpreter

struct PdfContentInterpreter::State {
    PdfMatrix ctm;
    std::shared_ptr<PdfFont> font;
    QByteArray fontName;
    double fontSize = 0, charSpacing = 0, wordSpacing = 0, hScale = 1, leading = 0, rise = 0;
};

namespace {

constexpr int kMaxSavedStates = 4096;

// Reads one operand; containers deeper than the limit are skipped without recursion and read as null.
PdfObject readOperand(PdfLexer &lexer, PdfToken token, int depth) {
    switch (token.type) {
    case TokenType::integer:
        return PdfObject::integer(token.intValue);
    case TokenType::real:
        return PdfObject::real(token.realValue);
    case TokenType::name:
        return PdfObject::name(token.text);
    case TokenType::string:
        return PdfObject::string(token.bytes);
    case TokenType::arrayOpen:
    case TokenType::dictOpen: {
        const bool isArray = token.type == TokenType::arrayOpen;
        if (depth >= PdfContentInterpreter::kMaxOperandDepth) {
            int open = 1;
            while (open > 0) {
                const PdfToken t = lexer.nextToken();
                if (t.type == TokenType::eof)
                    break;
                if (t.type == TokenType::arrayOpen || t.type == TokenType::dictOpen)
                    ++open;
                else if (t.type == TokenType::arrayClose || t.type == TokenType::dictClose)
                    --open;
            }
            return {};
        }
        PdfArray items;
        for (;;) {
            const PdfToken t = lexer.nextToken();
            if (t.type == TokenType::eof || t.type == TokenType::arrayClose || t.type == TokenType::dictClose)
                break;
            if (t.type == TokenType::keyword) {
                items.push_back(PdfObject()); // keywords inside containers: true/false/null or noise
                continue;
            }
            items.push_back(readOperand(lexer, t, depth + 1));
        }
        if (isArray)
            return PdfObject::array(std::move(items));
        PdfDictionary dict;
        for (size_t i = 0; i + 1 < items.size(); i += 2)
            if (items[i].isName())
                dict.set(items[i].text(), items[i + 1]);
        return PdfObject::dictionary(std::move(dict));
    }
    default:
        return {};
    }
}

// Skips an inline image's data: from after "ID" to past the "EI" that stands between white space.
void skipInlineImage(PdfLexer &lexer) {
    for (;;) {
        const PdfToken t = lexer.nextToken();
        if (t.type == TokenType::eof)
            return;
        if (t.type == TokenType::keyword && t.text == "ID")
            break;
    }
    const QByteArray &bytes = lexer.bytes();
    const char *b = bytes.constData();
    const qint64 size = bytes.size();
    qint64 i = lexer.position() + 1;
    for (; i + 1 < size; ++i) {
        if (b[i] == 'E' && b[i + 1] == 'I' && isPdfWhitespace(uchar(b[i - 1])) &&
            (i + 2 >= size || isPdfWhitespace(uchar(b[i + 2])) || isPdfDelimiter(uchar(b[i + 2])))) {
            lexer.setPosition(i + 2);
            return;
        }
    }
    lexer.setPosition(size);
}

double num(const std::vector<PdfObject> &ops, size_t fromEnd) {
    return fromEnd <= ops.size() ? ops[ops.size() - fromEnd].doubleValue() : 0;
}

PdfRect glyphBox(const PdfMatrix &m, double w) {
    const PdfPoint p[4] = {transformPoint(m, 0, -0.2), transformPoint(m, w, -0.2), transformPoint(m, 0, 0.8),
                           transformPoint(m, w, 0.8)};
    PdfRect r{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const PdfPoint &q : p) {
        r.x0 = std::min(r.x0, q.x);
        r.y0 = std::min(r.y0, q.y);
        r.x1 = std::max(r.x1, q.x);
        r.y1 = std::max(r.y1, q.y);
    }
    return r;
}

} // namespace

void PdfContentInterpreter::run(const QByteArray &content, const PdfDictionary &resources, const PdfMatrix &ctm,
                                int formDepth) {
    State initial;
    initial.ctm = ctm;
    std::vector<State> stack{initial};
    QHash<qint64, QByteArray> formBodies; // decoded once per page, however often they are drawn
    // The whole interpreter family shares one body; the lambda recurses for forms with its own stack.
    std::function<void(const QByteArray &, const PdfDictionary &, std::vector<State> &, int)> exec;
    exec = [&](const QByteArray &bytes, const PdfDictionary &res, std::vector<State> &states, int depth) {
        PdfLexer lexer(bytes);
        std::vector<PdfObject> ops;
        PdfMatrix tm, tlm;
        const size_t baseStates = states.size();
        auto state = [&]() -> State & { return states.back(); };
        auto moveLine = [&](double tx, double ty) {
            tlm = multiplyMatrices(translationMatrix(tx, ty), tlm);
            tm = tlm;
        };
        auto showGlyphs = [&](const QByteArray &s, std::vector<PdfGlyphRecord> &out) {
            State &st = state();
            if (!st.font)
                return;
            const bool simple = st.font->kind() == PdfFont::Kind::simple;
            for (const PdfGlyph &g : st.font->decode(s)) {
                const PdfMatrix params{st.fontSize * st.hScale, 0, 0, st.fontSize, 0, st.rise};
                const PdfMatrix rm = multiplyMatrices(multiplyMatrices(params, tm), st.ctm);
                out.push_back(PdfGlyphRecord{g.glyphId, glyphBox(rm, g.width / 1000), rm, g.text});
                const double tw = simple && g.code == 32 ? st.wordSpacing : 0;
                const double tx = (g.width / 1000 * st.fontSize + st.charSpacing + tw) * st.hScale;
                tm = multiplyMatrices(translationMatrix(tx, 0), tm);
            }
        };
        auto emit = [&](std::vector<PdfGlyphRecord> &&glyphs) {
            if (!glyphs.empty())
                m_runs.push_back(PdfTextRun{state().fontName, std::move(glyphs)});
        };
        auto showLastString = [&]() {
            if (ops.empty() || !ops.back().isString())
                return;
            std::vector<PdfGlyphRecord> glyphs;
            showGlyphs(ops.back().bytes(), glyphs);
            emit(std::move(glyphs));
        };
        for (;;) {
            PdfToken token = lexer.nextToken();
            if (token.type == TokenType::eof)
                break;
            if (token.type != TokenType::keyword) {
                if (token.type == TokenType::arrayClose || token.type == TokenType::dictClose)
                    continue;
                ops.push_back(readOperand(lexer, std::move(token), 0));
                continue;
            }
            if (++m_operations > m_budget)
                throw PdfRenderException(QStringLiteral("Page content exceeds the operation budget"));
            const QByteArray &op = token.text;
            State &st = state();
            if (op == "q") {
                if (states.size() < size_t(kMaxSavedStates))
                    states.push_back(st);
            } else if (op == "Q") {
                if (states.size() > baseStates)
                    states.pop_back();
            } else if (op == "cm") {
                if (ops.size() >= 6) {
                    const PdfMatrix m{num(ops, 6), num(ops, 5), num(ops, 4), num(ops, 3), num(ops, 2), num(ops, 1)};
                    st.ctm = multiplyMatrices(m, st.ctm);
                }
            } else if (op == "BT") {
                tm = tlm = PdfMatrix();
            } else if (op == "Tc") {
                st.charSpacing = num(ops, 1);
            } else if (op == "Tw") {
                st.wordSpacing = num(ops, 1);
            } else if (op == "Tz") {
                st.hScale = num(ops, 1) / 100;
            } else if (op == "TL") {
                st.leading = num(ops, 1);
            } else if (op == "Ts") {
                st.rise = num(ops, 1);
            } else if (op == "Tf") {
                st.fontSize = num(ops, 1);
                if (ops.size() >= 2 && ops[ops.size() - 2].isName()) {
                    st.fontName = ops[ops.size() - 2].text();
                    const PdfDictionary fonts = dictOf(m_store, res.get("Font"));
                    const PdfObject *ref = fonts.find(std::string_view(st.fontName.constData(), size_t(st.fontName.size())));
                    st.font = ref ? m_fonts.fontFor(*ref, m_store) : nullptr;
                }
            } else if (op == "Td") {
                moveLine(num(ops, 2), num(ops, 1));
            } else if (op == "TD") {
                st.leading = -num(ops, 1);
                moveLine(num(ops, 2), num(ops, 1));
            } else if (op == "Tm") {
                if (ops.size() >= 6)
                    tm = tlm = PdfMatrix{ops[0].doubleValue(), ops[1].doubleValue(), ops[2].doubleValue(),
                                         ops[3].doubleValue(), ops[4].doubleValue(), ops[5].doubleValue()};
            } else if (op == "T*") {
                moveLine(0, -st.leading);
            } else if (op == "Tj") {
                showLastString();
            } else if (op == "'") {
                moveLine(0, -st.leading);
                showLastString();
            } else if (op == "\"") {
                if (ops.size() >= 3) {
                    st.wordSpacing = ops[0].doubleValue();
                    st.charSpacing = ops[1].doubleValue();
                }
                moveLine(0, -st.leading);
                showLastString();
            } else if (op == "TJ") {
                if (!ops.empty() && ops.back().isArray()) {
                    std::vector<PdfGlyphRecord> glyphs;
                    for (const PdfObject &item : ops.back().items()) {
                        if (item.isString())
                            showGlyphs(item.bytes(), glyphs);
                        else if (item.isNumber())
                            tm = multiplyMatrices(
                                translationMatrix(-item.doubleValue() / 1000 * st.fontSize * st.hScale, 0), tm);
                    }
                    emit(std::move(glyphs));
                }
            } else if (op == "BI") {
                skipInlineImage(lexer);
            } else if (op == "Do") {
                if (!ops.empty() && ops.back().isName() && depth < kMaxFormDepth) {
                    const PdfDictionary xobjects = dictOf(m_store, res.get("XObject"));
                    const PdfObject form = m_store.resolveObject(xobjects.get(
                        std::string_view(ops.back().text().constData(), size_t(ops.back().text().size()))));
                    if (form.isStream() && m_store.resolveObject(form.dict().get("Subtype")).isName("Form")) {
                        State inner = st;
                        const PdfObject matrix = m_store.resolveObject(form.dict().get("Matrix"));
                        if (matrix.isArray() && matrix.items().size() >= 6) {
                            const PdfArray &m = matrix.items();
                            const PdfMatrix fm{m_store.resolveObject(m[0]).doubleValue(),
                                               m_store.resolveObject(m[1]).doubleValue(),
                                               m_store.resolveObject(m[2]).doubleValue(),
                                               m_store.resolveObject(m[3]).doubleValue(),
                                               m_store.resolveObject(m[4]).doubleValue(),
                                               m_store.resolveObject(m[5]).doubleValue()};
                            inner.ctm = multiplyMatrices(fm, inner.ctm);
                        }
                        const PdfObject formRes = m_store.resolveObject(form.dict().get("Resources"));
                        const PdfDictionary innerRes = formRes.isDictionary() ? formRes.dict() : res;
                        // Every execution is charged for the form's bytes too, so that a large form called
                        // many times exhausts the budget like many operators would.
                        const qint64 key = xobjects.get(std::string_view(ops.back().text().constData(),
                                                                         size_t(ops.back().text().size())))
                                               .refNumber();
                        QByteArray body;
                        if (key > 0 && formBodies.contains(key)) {
                            body = formBodies.value(key);
                        } else {
                            body = decodeStream(form, m_store.resolver()).bytes;
                            if (key > 0)
                                formBodies.insert(key, body);
                        }
                        m_operations += body.size() / 64;
                        if (m_operations > m_budget)
                            throw PdfRenderException(QStringLiteral("Page content exceeds the operation budget"));
                        std::vector<State> innerStates{inner};
                        exec(body, innerRes, innerStates, depth + 1);
                    }
                }
            }
            ops.clear();
        }
    };
    exec(content, resources, stack, formDepth);
}

PdfPageContent PdfContentInterpreter::interpretPage(PdfPage &page) {
    const PdfRect &box = page.mediaBox();
    const double x0 = std::min(box.x0, box.x1), x1 = std::max(box.x0, box.x1);
    const double y0 = std::min(box.y0, box.y1), y1 = std::max(box.y0, box.y1);
    PdfPageContent out;
    PdfMatrix base;
    switch (page.rotation()) {
    case 90:
        base = PdfMatrix{0, -1, 1, 0, -y0, x1};
        break;
    case 180:
        base = PdfMatrix{-1, 0, 0, -1, x1, y1};
        break;
    case 270:
        base = PdfMatrix{0, 1, -1, 0, y1, -x0};
        break;
    default:
        base = PdfMatrix{1, 0, 0, 1, -x0, -y0};
    }
    const bool turned = page.rotation() == 90 || page.rotation() == 270;
    out.width = turned ? y1 - y0 : x1 - x0;
    out.height = turned ? x1 - x0 : y1 - y0;
    m_runs.clear();
    m_operations = 0;
    run(page.contentBytes(), page.resources(), base, 0);
    out.runs = std::move(m_runs);
    m_runs.clear();
    return out;
}

// ------------------------------------------------------------------------------------------ extraction

QString enumName(PdfExtractionStatus status) {
    switch (status) {
    case PdfExtractionStatus::ok:
        return QStringLiteral("PdfExtractionStatus.ok");
    case PdfExtractionStatus::garbledText:
        return QStringLiteral("PdfExtractionStatus.garbledText");
    case PdfExtractionStatus::failed:
        return QStringLiteral("PdfExtractionStatus.failed");
    }
    return {};
}

std::optional<PdfTextFragment> buildTextFragment(const PdfTextRun &run, int pageIndex, double pageHeight) {
    QString text;
    std::vector<PdfRect> boxes;
    for (const PdfGlyphRecord &g : run.glyphs) {
        if (g.text.isEmpty())
            continue;
        const PdfRect b{g.box.x0, pageHeight - g.box.y1, g.box.x1, pageHeight - g.box.y0};
        for (int i = 0; i < g.text.size(); ++i)
            boxes.push_back(b);
        text += g.text;
    }
    int lead = 0;
    while (lead < text.size() && text[lead].isSpace())
        ++lead;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    PdfTextFragment f;
    f.pageIndex = pageIndex;
    f.text = trimmed;
    f.charBoxes.assign(boxes.begin() + lead, boxes.begin() + lead + trimmed.size());
    f.box = f.charBoxes.front();
    for (const PdfRect &b : f.charBoxes) {
        f.box.x0 = std::min(f.box.x0, b.x0);
        f.box.y0 = std::min(f.box.y0, b.y0);
        f.box.x1 = std::max(f.box.x1, b.x1);
        f.box.y1 = std::max(f.box.y1, b.y1);
    }
    return f;
}

double garbledTextRatio(const std::vector<std::vector<PdfTextFragment>> &fragmentsPerPage) {
    int counted = 0, bad = 0;
    for (const auto &page : fragmentsPerPage)
        for (const PdfTextFragment &f : page)
            for (const QChar c : f.text) {
                const ushort u = c.unicode();
                if (u == 9 || u == 10 || u == 13 || u == 32)
                    continue;
                ++counted;
                if (u < 32 || (u >= 0xE000 && u <= 0xF8FF))
                    ++bad;
                if (counted == 400)
                    return double(bad) / counted;
            }
    return counted ? double(bad) / counted : 0;
}

PdfExtractionResult NativePdfExtractionStrategy::extractBytes(const QByteArray &bytes) const {
    PdfExtractionResult result;
    PdfDocument document;
    try {
        document = openPdfDocument(bytes);
    } catch (const PdfException &e) {
        qWarning().noquote() << "NativePdfExtractionStrategy: failed to open PDF: " + e.message();
        result.status = PdfExtractionStatus::failed;
        result.failureMessage = e.message();
        return result;
    }
    try {
        result.outline = outlineOf(document);
    } catch (const PdfException &) {
        result.outline.clear();
    }
    PdfFontCache fonts;
    int index = 0;
    for (PdfPage &page : document.pages()) {
        PdfContentInterpreter interpreter(document.store(), fonts);
        std::vector<PdfTextFragment> fragments;
        try {
            const PdfPageContent content = interpreter.interpretPage(page);
            result.pageSizes.emplace_back(content.width, content.height);
            for (const PdfTextRun &run : content.runs)
                if (auto f = buildTextFragment(run, index, content.height))
                    fragments.push_back(std::move(*f));
        } catch (const PdfException &) {
            const PdfRect &b = page.mediaBox();
            result.pageSizes.emplace_back(std::abs(b.x1 - b.x0), std::abs(b.y1 - b.y0));
            fragments.clear();
        }
        result.fragmentsPerPage.push_back(std::move(fragments));
        ++index;
    }
    result.pageCount = index;
    result.status = garbledTextRatio(result.fragmentsPerPage) > 0.05 ? PdfExtractionStatus::garbledText
                                                                     : PdfExtractionStatus::ok;
    return result;
}

PdfExtractionResult NativePdfExtractionStrategy::extractDocument(const QString &path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        PdfExtractionResult failed;
        failed.status = PdfExtractionStatus::failed;
        failed.failureMessage = file.errorString();
        return failed;
    }
    return extractBytes(file.readAll());
}

std::future<PdfExtractionResult> NativePdfExtractionStrategy::extractDocumentAsync(const QString &path) const {
    return std::async(std::launch::async, [path] { return NativePdfExtractionStrategy().extractDocument(path); });
}

} // namespace pelidorn
