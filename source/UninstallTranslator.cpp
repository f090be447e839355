/*
 * One shared translator, made on first use; init ignores its locale and translate returns each key
 * unchanged.
 */
#include "UninstallTranslator.h"

UninstallTranslator& UninstallTranslator::instance()
{
    static UninstallTranslator translator;
    return translator;
}

void UninstallTranslator::init(const std::wstring&)
{
}

std::wstring UninstallTranslator::translate(const std::wstring& key) const
{
    return key;
}
