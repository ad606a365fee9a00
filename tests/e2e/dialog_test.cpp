// The setup dialog as the user meets it: its resources, its live layout,
// icons, focus and keyboard, and the ways of leaving it without installing.
#include <functional>

#include "setup_test.h"

namespace e2e {
namespace {

// Compares setup.exe's dialog in two states: as stored in the executable's resources and as shown
// by a running process. The resource tests open the file through CResourceFile and start nothing,
// while the dialog tests call Open() and then read or drive the live window. One table, kControls,
// serves both, so a layout change has to be made there and in the dialog's resources together. The
// close tests run one body once per way of leaving and check that the disk, records and links are
// untouched.
struct CExpectedControl {
    int id;
    const char* cls;
    const char* templateText;
    const char* liveText;
    short x, y, cx, cy;
    DWORD style;
};

// Rows stand in template order, since both tests match controls to rows by index. Positions and
// sizes are dialog units, not pixels. The edit and control 1002 are empty in the template and get
// their text at run time, hence the two text columns.
const CExpectedControl kControls[] = {
    { IDOK, "Button", "OK", "OK", 129, 54, 50, 14, 0x50010001 },
    { IDCANCEL, "Button", "Cancel", "Cancel", 129, 74, 50, 14, 0x50010000 },
    { 1001, "Edit", "", kDefaultDir, 57, 8, 122, 14, 0x50810080 },
    { 1002, "Static", "", kDiskNote, 7, 26, 171, 26, 0x50020200 },
    { 1003, "Static", "Setup Directory:", "Setup Directory:", 6, 11, 51, 8, 0x50020000 },
};

// Packs the sublanguage above the ten bits of the primary language: 0x09 with sublanguage 1 gives
// 0x0409.
constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Widens each char by itself with no code page conversion, so it holds only for ASCII text such as
// the table's class names and template texts.
std::wstring Wide(const char* text)
{
    return std::wstring(text, text + strlen(text));
}

std::string RectText(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ","
        + std::to_string(r.bottom) + ")";
}

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_exe = PathsFromEnvironment().setupExe;
        m_file = std::make_unique<CResourceFile>(m_exe);
        // A fatal failure here keeps the test body from running, so the tests use m_file without
        // checking it again.
        ASSERT_TRUE(m_file->ok()) << m_exe;
    }
    std::string m_exe;
    std::unique_ptr<CResourceFile> m_file;
};

TEST_F(ResourceTest, DialogTemplateIsTheSetupDialog)
{
    // Comparing the whole list also fails when a second language of the dialog is present, not
    // just when this one is absent.
    EXPECT_EQ(m_file->Languages(RT_DIALOG, 102), std::vector<WORD> { kEnglishUs });
    auto bytes = m_file->Find(RT_DIALOG, 102, kEnglishUs);
    ASSERT_TRUE(bytes);
    auto t = ParseDialogTemplateEx(bytes->data(), bytes->size());
    ASSERT_TRUE(t) << "dialog 102 is not an extended template";
    EXPECT_EQ(t->style, 0x90C800C0u);
    EXPECT_EQ(t->exStyle, 0x00040000u);
    EXPECT_EQ(t->x, 0);
    EXPECT_EQ(t->y, 0);
    EXPECT_EQ(t->cx, 185);
    EXPECT_EQ(t->cy, 92);
    EXPECT_EQ(t->caption, L"Setup");
    EXPECT_EQ(t->face, L"MS Sans Serif");
    EXPECT_EQ(t->points, 8);
    // Has to be fatal: the loop indexes kControls by the template's item count, and a longer
    // template would read past the table.
    ASSERT_EQ(t->items.size(), std::size(kControls));
    for (size_t i = 0; i < t->items.size(); ++i) {
        const CTemplateItem& item = t->items[i];
        const CExpectedControl& want = kControls[i];
        SCOPED_TRACE("template item " + std::to_string(i));
        EXPECT_EQ(item.id, DWORD(want.id));
        EXPECT_EQ(_wcsicmp(item.cls.c_str(), Wide(want.cls).c_str()), 0)
            << "class " << std::string(item.cls.begin(), item.cls.end());
        EXPECT_EQ(item.text, Wide(want.templateText));
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        EXPECT_EQ(item.style, want.style);
        EXPECT_EQ(item.exStyle, 0u);
    }
}

TEST_F(ResourceTest, IconGroupHoldsTwoSixteenColourImages)
{
    auto group = m_file->Find(RT_GROUP_ICON, 128, kEnglishUs);
    ASSERT_TRUE(group) << "no icon group 128 in English (United States)";
    ASSERT_GE(group->size(), 6u);
    const WORD count = *reinterpret_cast<const WORD*>(group->data() + 4);
    ASSERT_EQ(count, 2);
    // The header takes 6 bytes, with the count at offset 4, and each entry takes 14, so two
    // entries need 6 + 28 = 34 bytes.
    ASSERT_GE(group->size(), 6u + 14u * count);
    struct CWant {
        int size;
        WORD id;
    } const want[] = { { 32, 1 }, { 16, 2 } };
    for (int i = 0; i < count; ++i) {
        // The second entry starts at 6 + 14 = 20, and its image id lies 12 bytes further, at 32.
        const BYTE* entry = group->data() + 6 + 14 * i;
        SCOPED_TRACE("group entry " + std::to_string(i));
        EXPECT_EQ(entry[0], want[i].size);
        EXPECT_EQ(entry[1], want[i].size);
        EXPECT_EQ(entry[2], 16);                                  // colours
        EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 4);  // bits per pixel
        const WORD id = *reinterpret_cast<const WORD*>(entry + 12);
        EXPECT_EQ(id, want[i].id);
        auto image = m_file->Find(RT_ICON, id, kEnglishUs);
        ASSERT_TRUE(image) << "no icon resource " << id;
        ASSERT_GE(image->size(), sizeof(BITMAPINFOHEADER));
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image->data());
        EXPECT_EQ(header->biWidth, want[i].size);
        // An icon's header counts the colour image and the mask stacked, so the 32-pixel icon has
        // a height of 64.
        EXPECT_EQ(header->biHeight, 2 * want[i].size);  // image and mask
        EXPECT_EQ(header->biBitCount, 4);
    }
}

TEST_F(ResourceTest, VersionIsOneZeroZeroOneEnglish)
{
    EXPECT_EQ(m_file->Languages(RT_VERSION, 1), std::vector<WORD> { kEnglishUs });
    DWORD ignored = 0;
    // The size is 0 when the file has no version resource, which leaves the vector empty for the
    // next check to catch.
    std::vector<BYTE> info(GetFileVersionInfoSizeA(m_exe.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoA(m_exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    // The returned pointer points into info, so info must outlive it.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &size));
    // Each DWORD holds two parts, high word first: 0x00010000 is 1.0 and 0x00000001 is 0.1,
    // together 1.0.0.1.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size));
    ASSERT_GE(size, 4u);
    EXPECT_EQ(translation[0], kEnglishUs);
}

TEST_F(ResourceTest, PayloadIsRcdata129English)
{
    auto payload = m_file->Find(RT_RCDATA, 129, kEnglishUs);
    ASSERT_TRUE(payload);
    auto built = ReadBytes(PathsFromEnvironment().payload);
    ASSERT_TRUE(built);
    EXPECT_TRUE(*payload == *built) << "RCDATA 129 is not the built payload";
}

using DialogTest = SetupTest;

TEST_F(DialogTest, OpensCentredWithTheTemplateLayout)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(TextOf(m_dialog.hwnd), kCaption);
    // Wine adds these two to every dialog at run time.
    const DWORD style = static_cast<DWORD>(GetWindowLongA(m_dialog.hwnd, GWL_STYLE));
    EXPECT_EQ(style & ~DWORD(WS_CLIPSIBLINGS | DS_3DLOOK), 0x90C800C0u);
    EXPECT_TRUE(GetWindowLongA(m_dialog.hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);

    const CBaseUnits units = DialogBaseUnits(L"MS Sans Serif", 8, FW_NORMAL, false);
    ASSERT_GT(units.cx, 0);
    const RECT client = ClientRectOf(m_dialog.hwnd);
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height. With base units of 6 by 13, MulDiv rounds 277.5 to 278 and 149.5 to 150.
    EXPECT_EQ(client.right, MulDiv(185, units.cx, 4));
    EXPECT_EQ(client.bottom, MulDiv(92, units.cy, 8));

    RECT window, work;
    GetWindowRect(m_dialog.hwnd, &window);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // The sums are twice the centres, which avoids a division. An odd remainder cannot be split
    // evenly: a window 277 wide at 373 in a 1024 work area sums to 1023, so a difference of 1 is
    // allowed.
    EXPECT_LE(std::abs((window.left + window.right) - (work.left + work.right)), 1) << RectText(window);
    EXPECT_LE(std::abs((window.top + window.bottom) - (work.top + work.bottom)), 1) << RectText(window);

    const std::vector<CControl> controls = ReadControls(m_dialog.hwnd);
    ASSERT_EQ(controls.size(), std::size(kControls));
    for (size_t i = 0; i < controls.size(); ++i) {
        const CControl& c = controls[i];
        const CExpectedControl& want = kControls[i];
        SCOPED_TRACE(Describe(c));
        EXPECT_EQ(c.id, want.id);
        EXPECT_EQ(c.cls, want.cls);
        EXPECT_EQ(c.text, want.liveText);
        EXPECT_TRUE(c.visible);
        // Wine's edit control keeps its border but drops WS_BORDER.
        const DWORD mask = c.cls == "Edit" ? ~DWORD(WS_BORDER) : ~DWORD(0);
        // The mask goes on both sides, so the border bit is ignored for the edit alone and every
        // other bit must still match.
        EXPECT_EQ(c.style & mask, want.style & mask);
        const RECT rect = DluToPixels(units, want.x, want.y, want.cx, want.cy);
        EXPECT_TRUE(EqualRect(&c.rect, &rect)) << "expected " << RectText(rect);
    }
}

TEST_F(DialogTest, BothIconsAreTheBigImageAndTheFontIsTheTemplateFont)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const CProbeResult probe = ProbeDialog(m_dialog.hwnd, CSetupDialog::kLabelId);
    // Without an answer the icon handles stay null, and the comparisons of the small and drag
    // icons with the big one would pass on nulls.
    ASSERT_TRUE(probe.answered) << "the probe hook did not answer from setup.exe";
    EXPECT_NE(probe.bigIcon, nullptr);
    EXPECT_EQ(probe.smallIcon, probe.bigIcon);
    EXPECT_EQ(probe.dragIcon, probe.bigIcon);
    EXPECT_EQ(probe.iconWidth, 32);
    EXPECT_EQ(probe.iconHeight, 32);
    EXPECT_EQ(probe.fontFace, "MS Sans Serif");
    HDC dc = GetDC(nullptr);
    // A negative height means character height without internal leading: at 96 dpi, 8 points give
    // 8 * 96 / 72, rounded to 11, so -11.
    EXPECT_EQ(probe.fontHeight, -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72));
    ReleaseDC(nullptr, dc);
}

TEST_F(DialogTest, FocusStartsOnOkAndTabVisitsOkCancelEdit)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const DWORD thread = GetWindowThreadProcessId(m_dialog.hwnd, nullptr);
    // Fatal because the Tab steps below are counted from OK; from another start each expectation
    // would be off.
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(thread) == m_dialog.Ok(); }, 5000))
        << "focus on id " << GetDlgCtrlID(FocusOf(thread));
    for (HWND next : { m_dialog.Cancel(), m_dialog.Edit(), m_dialog.Ok() }) {
        // The key is only posted, so the loop waits for the focus to arrive before it asks where
        // to send the next Tab.
        PostKey(FocusOf(thread), VK_TAB);
        EXPECT_TRUE(WaitUntil([&] { return FocusOf(thread) == next; }, 5000))
            << "expected id " << GetDlgCtrlID(next) << ", focus on id " << GetDlgCtrlID(FocusOf(thread));
    }
}

struct CCloseWay {
    // Also becomes the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::function<void(const CSetupDialog&)> close;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the
// parameter as raw bytes.
void PrintTo(const CCloseWay& c, std::ostream* os)
{
    *os << c.name;
}

class DialogCloseTest : public SetupTest, public ::testing::WithParamInterface<CCloseWay> { };

TEST_P(DialogCloseTest, EndsTheProcessWithNothingWritten)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    GetParam().close(m_dialog);
    // Waiting for the exit comes before the checks, so that anything written while the process
    // shuts down is seen too.
    ExpectExits();
    EXPECT_FALSE(DirExists(kDefaultDir));
    ExpectNoRecords();
    ExpectNoLinks();
}

// Each way only posts its message and returns; the test body does the waiting. Escape goes to the
// focused control, as a real key would, and the dialog manager turns it into a cancel.
INSTANTIATE_TEST_SUITE_P(Ways, DialogCloseTest,
    ::testing::Values(CCloseWay { "CancelButton", [](const CSetupDialog& d) { Click(d.Cancel()); } },
        CCloseWay { "Escape",
            [](const CSetupDialog& d) { PostKey(FocusOf(GetWindowThreadProcessId(d.hwnd, nullptr)), VK_ESCAPE); } },
        CCloseWay {
            "SystemMenuClose", [](const CSetupDialog& d) { PostMessageA(d.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); } }),
    [](const ::testing::TestParamInfo<CCloseWay>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
