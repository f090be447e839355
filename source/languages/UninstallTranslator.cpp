#include "languages/UninstallTranslator.h"

#include "utilities/UninstallUtils.h"
#include "base/UniqueHandle.h"
#include "logger/LogService_win.h"

#include <windows.h>
#include <msxml.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace {

constexpr const wchar_t* kResourceType = L"LANGUAGE";
constexpr const wchar_t* kResourcePrefix = L"UninstallStrings_";
constexpr int kResourcePrefixLength = 17;
constexpr std::size_t kResourceNameLength = 22;  // the prefix and a five-character locale
constexpr const wchar_t* kEnglish = L"en_US";

// The system's XML DOM document class and interface, named here so that no SDK-specific import
// library is needed.
constexpr CLSID kDomDocumentClass = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
constexpr IID kDomDocumentInterface = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

bool equalIgnoringCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength)
{
    return ::CompareStringOrdinal(a, aLength, b, bLength, TRUE) == CSTR_EQUAL;
}

bool equalIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return equalIgnoringCase(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()));
}

// The first available locale, in set order, of the same language as s.
std::wstring firstOfSameLanguage(const std::set<std::wstring>& available, const std::wstring& s)
{
    for (const std::wstring& locale : available) {
        if (locale.size() >= 2 && equalIgnoringCase(locale.c_str(), 2, s.c_str(), 2))
            return locale;
    }
    return std::wstring();
}

// The first available five-character locale, in set order, of the same country as the
// five-character s.
std::wstring firstOfSameCountry(const std::set<std::wstring>& available, const std::wstring& s)
{
    for (const std::wstring& locale : available) {
        if (locale.size() == 5 && equalIgnoringCase(locale.c_str() + 3, 2, s.c_str() + 3, 2))
            return locale;
    }
    return std::wstring();
}

// "UNINSTALLSTRINGS_DE_DE" (the resource compiler stores names upper-case) gives "de_DE"; a name of
// any other shape gives nothing.
std::wstring localeOfResourceName(const wchar_t* name)
{
    if (IS_INTRESOURCE(name) || std::wcslen(name) != kResourceNameLength ||
        !equalIgnoringCase(name, kResourcePrefixLength, kResourcePrefix, kResourcePrefixLength))
        return std::wstring();
    std::wstring locale(name + kResourcePrefixLength);
    locale[0] = static_cast<wchar_t>(std::towlower(locale[0]));
    locale[1] = static_cast<wchar_t>(std::towlower(locale[1]));
    locale[3] = static_cast<wchar_t>(std::towupper(locale[3]));
    locale[4] = static_cast<wchar_t>(std::towupper(locale[4]));
    return locale;
}

BOOL CALLBACK addLanguageResource(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR context)
{
    const std::wstring locale = localeOfResourceName(name);
    if (!locale.empty())
        reinterpret_cast<std::set<std::wstring>*>(context)->insert(locale);
    return TRUE;
}

// The table's bytes in a block of its own, since a stream needs movable global memory and resource
// memory is read-only. Empty when the program has no such table.
UniqueGlobalMemory copyLanguageResource(const std::wstring& locale)
{
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC resource = ::FindResourceW(module, (kResourcePrefix + locale).c_str(), kResourceType);
    const HGLOBAL loaded = resource ? ::LoadResource(module, resource) : nullptr;
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    const DWORD size = resource ? ::SizeofResource(module, resource) : 0;
    if (!bytes || size == 0)
        return UniqueGlobalMemory();

    UniqueGlobalMemory block(::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size));
    void* target = block ? ::GlobalLock(block.get()) : nullptr;
    if (!target)
        return UniqueGlobalMemory();
    std::memcpy(target, bytes, size);
    ::GlobalUnlock(block.get());
    return block;
}

// Parses the block into a new document; the document stays without a root when the block is empty
// or not well-formed.
UniqueComPointer<IXMLDOMDocument> parseDocument(HGLOBAL block)
{
    UniqueComPointer<IXMLDOMDocument> document;
    if (FAILED(::CoCreateInstance(kDomDocumentClass, nullptr, CLSCTX_ALL, kDomDocumentInterface,
                                  reinterpret_cast<void**>(document.put()))) ||
        !document)
        return UniqueComPointer<IXMLDOMDocument>();

    UniqueComPointer<IStream> stream;
    if (!block || FAILED(::CreateStreamOnHGlobal(block, FALSE, stream.put())))
        return document;
    // A document loads asynchronously by default; the root is read right after the load returns.
    document.get()->put_async(VARIANT_FALSE);
    VARIANT source;
    ::VariantInit(&source);
    source.vt = VT_UNKNOWN;
    source.punkVal = stream.get();  // borrowed: the stream object owns the reference
    VARIANT_BOOL parsed = VARIANT_FALSE;
    document.get()->load(source, &parsed);
    return document;
}

// A text or attribute node's value exactly as parsed.
std::wstring nodeValue(IXMLDOMNode* node)
{
    VARIANT value;
    ::VariantInit(&value);
    std::wstring text;
    if (node->get_nodeValue(&value) == S_OK && value.vt == VT_BSTR && value.bstrVal)
        text.assign(value.bstrVal, ::SysStringLen(value.bstrVal));
    ::VariantClear(&value);
    return text;
}

// All character data inside a node, in document order. Unlike the DOM's text property it keeps
// leading and trailing white space, which texts such as "Delete file: " need.
void appendCharacterData(IXMLDOMNode* node, std::wstring& text)
{
    UniqueComPointer<IXMLDOMNodeList> children;
    long count = 0;
    if (node->get_childNodes(children.put()) != S_OK || !children || FAILED(children.get()->get_length(&count)))
        return;
    for (long index = 0; index < count; ++index) {
        UniqueComPointer<IXMLDOMNode> child;
        DOMNodeType type = NODE_INVALID;
        if (children.get()->get_item(index, child.put()) != S_OK || !child || FAILED(child.get()->get_nodeType(&type)))
            continue;
        if (type == NODE_TEXT || type == NODE_CDATA_SECTION)
            text += nodeValue(child.get());
        else if (type == NODE_ELEMENT || type == NODE_ENTITY_REFERENCE)
            appendCharacterData(child.get(), text);
    }
}

// The parser hands line breaks back as LF alone (XML's rule); the dialog's controls break lines at
// CR LF, as the tables write them.
std::wstring withWindowsLineBreaks(const std::wstring& text)
{
    std::wstring result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == L'\n' && (index == 0 || text[index - 1] != L'\r'))
            result += L'\r';
        result += text[index];
    }
    return result;
}

// The value of the element's "Key" attribute; false for nodes without one (white space, comments).
bool keyOf(IXMLDOMNode* node, BSTR keyName, std::wstring& key)
{
    UniqueComPointer<IXMLDOMNamedNodeMap> attributes;
    UniqueComPointer<IXMLDOMNode> attribute;
    if (node->get_attributes(attributes.put()) != S_OK || !attributes ||
        attributes.get()->getNamedItem(keyName, attribute.put()) != S_OK || !attribute)
        return false;
    key = nodeValue(attribute.get());
    return true;
}

}  // namespace

std::wstring chooseSystemLanguage(const std::wstring& systemLocale, const std::set<std::wstring>& available)
{
    if (systemLocale.empty() || systemLocale == L"en_CA")
        return kEnglish;
    // One Chinese table serves every Chinese locale.
    if (equalIgnoringCase(systemLocale.c_str(), static_cast<int>(std::min<std::size_t>(systemLocale.size(), 2)),
                          L"zh", 2))
        return L"zh_TW";

    const std::wstring s = equalIgnoringCase(systemLocale, L"nb_NO") ? std::wstring(L"no_NO") : systemLocale;
    if (available.count(s) != 0)
        return s;
    std::wstring match;
    if (s.size() >= 2)
        match = firstOfSameLanguage(available, s);
    if (match.empty() && s.size() == 5)
        match = firstOfSameCountry(available, s);
    return match.empty() ? std::wstring(kEnglish) : match;
}

UninstallTranslator& UninstallTranslator::instance()
{
    static UninstallTranslator translator;
    return translator;
}

void UninstallTranslator::init(const std::wstring& requestedLocale)
{
    collectAvailableLocales();
    // A locale given on the command line is taken as written; only the system's is matched.
    const std::wstring locale =
        requestedLocale.empty() ? chooseSystemLanguage(getSystemLocale(), availableLocales_) : requestedLocale;
    if (setAppLanguage(locale) || setAppLanguage(kEnglish))
        return;
    LOG_ERROR("UninstallTranslator::init") << L"Failed to load language resource";
}

void UninstallTranslator::collectAvailableLocales()
{
    ::EnumResourceNamesW(::GetModuleHandleW(nullptr), kResourceType, addLanguageResource,
                         reinterpret_cast<LONG_PTR>(&availableLocales_));
}

bool UninstallTranslator::setAppLanguage(const std::wstring& locale)
{
    if (locale.empty())
        return false;
    if (equalIgnoringCase(locale, currentLanguage_))
        return true;
    if (loadLanguageResource(locale)) {
        currentLanguage_ = locale;
        return true;
    }
    LOG_ERROR("UninstallTranslator::setAppLanguage") << L"Failed to load language resource " << locale;
    return false;
}

bool UninstallTranslator::loadLanguageResource(const std::wstring& locale)
{
    const UniqueGlobalMemory block = copyLanguageResource(locale);
    const UniqueComPointer<IXMLDOMDocument> document = parseDocument(block.get());
    if (!document) {
        LOG_ERROR("UninstallTranslator::loadLanguageResource")
            << L"Failed to create xml document object while loading " << locale << L" language resource";
        return false;
    }
    UniqueComPointer<IXMLDOMElement> root;
    if (document.get()->get_documentElement(root.put()) != S_OK || !root) {
        LOG_ERROR("UninstallTranslator::loadLanguageResource")
            << L"Failed to get root element of " << locale << L" language resource";
        return false;
    }
    UniqueComPointer<IXMLDOMNodeList> children;
    long count = 0;
    if (root.get()->get_childNodes(children.put()) != S_OK || !children || FAILED(children.get()->get_length(&count))) {
        LOG_ERROR("UninstallTranslator::loadLanguageResource")
            << L"Failed to get child nodes of " << locale << L" language resource";
        return false;
    }

    strings_.clear();
    const UniqueBstr keyName(::SysAllocString(L"Key"));
    for (long index = 0; index < count; ++index) {
        UniqueComPointer<IXMLDOMNode> child;
        std::wstring key;
        if (children.get()->get_item(index, child.put()) != S_OK || !child || !keyOf(child.get(), keyName.get(), key))
            continue;
        std::wstring text;
        appendCharacterData(child.get(), text);
        strings_[key] = withWindowsLineBreaks(text);
    }
    return true;
}

std::wstring UninstallTranslator::translate(const std::wstring& key) const
{
    const auto found = strings_.find(key);
    return found != strings_.end() ? found->second : key;
}

std::wstring translate(const std::wstring& key)
{
    return UninstallTranslator::instance().translate(key);
}

namespace {

// The punctuation of Chinese and Japanese that is drawn a full character wide: the CJK symbols and
// punctuation block (the ideographic full stop and comma, the corner brackets) and the full-width forms
// of ASCII punctuation (colon, question and exclamation marks, parentheses).
bool isFullWidthPunctuation(wchar_t c)
{
    const bool cjkPunctuation = c >= 0x3000 && c <= 0x303F;
    const bool fullWidthPunctuation = (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
                                      (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
    return cjkPunctuation || fullWidthPunctuation;
}

}  // namespace

std::wstring joinTexts(const std::wstring& first, const std::wstring& second)
{
    const std::size_t end = first.find_last_not_of(L' ');
    if (end != std::wstring::npos && isFullWidthPunctuation(first[end]))
        return first.substr(0, end + 1) + second;
    return first + L" " + second;
}
