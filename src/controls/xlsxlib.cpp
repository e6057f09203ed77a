/*
 * Opens libxlsxwriter with dlopen and looks up each needed function by name into an XlsxLib.
 * xlsxLib keeps the result in a function-local static, so the loading runs once and every later
 * call returns the same struct, failed or not.
 */
#include "controls/xlsxlib.h"

#include <dlfcn.h>

#ifndef VX_XLSXWRITER_PATH
#define VX_XLSXWRITER_PATH "libxlsxwriter.so.4"
#endif

namespace vx {

namespace {

XlsxLib load()
{
    XlsxLib lib;
    void *handle = nullptr;
    // The first name that opens is used.
    for (const char *name : {VX_XLSXWRITER_PATH, "libxlsxwriter.so.4", "libxlsxwriter.so"}) {
        handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (handle)
            break;
    }
    if (!handle) {
        // The message is the one dlerror gives after the last failed name.
        lib.error = QString::fromLocal8Bit(dlerror());
        return lib;
    }
    bool missing = false;
    auto bind = [&](auto &fn, const char *name) {
        // The symbol is cast to the type of the field being set.
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
        // Only the first missing name goes into error; the other lookups still run, but ok ends up
        // false.
        if (!fn && !missing) {
            missing = true;
            lib.error = QStringLiteral("libxlsxwriter lacks %1").arg(QString::fromLatin1(name));
        }
    };
#define VX_BIND(n) bind(lib.n, #n)
    VX_BIND(workbook_new);
    VX_BIND(workbook_add_worksheet);
    VX_BIND(workbook_add_format);
    VX_BIND(workbook_close);
    VX_BIND(format_set_bold);
    VX_BIND(format_set_text_wrap);
    VX_BIND(format_set_align);
    VX_BIND(format_set_num_format);
    VX_BIND(worksheet_write_string);
    VX_BIND(worksheet_write_number);
    VX_BIND(worksheet_write_datetime);
    VX_BIND(worksheet_write_boolean);
    VX_BIND(worksheet_set_column);
    VX_BIND(worksheet_freeze_panes);
    VX_BIND(lxw_strerror);
#undef VX_BIND
    lib.ok = !missing;
    return lib;   // the handle stays open for the life of the process
}

} // namespace

const XlsxLib &xlsxLib()
{
    // C++ runs this initialisation once, even when several threads call at the same time.
    static const XlsxLib lib = load();
    return lib;
}

} // namespace vx
