/*
 * Builds the picker's flat row list and keeps it consistent as categories open and close.
 * FillFormatList fills FormatTable, adds one category row per catalogue category up to
 * kMaxCategories, opens those stored as expanded, then selects the stored format name. Expand and
 * Collapse insert or remove a category's format rows directly below it and shift ItemIndex so that
 * it keeps its row. MouseDown picks a format row, and SaveCollapsedState writes each category's
 * flag back under kCollapsedSection.
 */
#include "profiles/FormatPicker.h"

#include "settings/Settings.h"
#include "platform/Text.h"
#include "profiles/ParameterMaps.h"

namespace vexlo {

const char* const kCollapsedSection = "lstformat";

std::string StoredFormatName() {
    const std::string name = Trim(settings::ReadString("FormatName"));
    for (const auto& category : Catalogue())
        for (const auto& format : category.Formats)
            if (format == name) return name;
    // FormatCode is consulted only when the stored name matches no catalogue format; an unparsable
    // code or an empty name for it leaves the stored name.
    int code = 0;
    const std::string byCode = ParseInteger(settings::ReadString("FormatCode"), code) ? FormatNameOf(code) : "";
    return byCode.empty() ? name : byCode;
}

std::string TFormatPicker::FillFormatList() {
    Rows.clear();
    ItemIndex = -1;
    FillFormatTable(FormatTable);
    IniFile ini = SettingsIni();
    const auto& cats = Catalogue();
    for (size_t c = 0; c < cats.size() && c < static_cast<size_t>(kMaxCategories); ++c) {
        TPickerRow row;
        row.Text = cats[c].Name;
        row.Info.IsCategory = true;
        row.Info.Title = cats[c].Name;
        row.Info.Code = static_cast<int>(c);
        row.Info.Collapsed = ini.ReadBool(kCollapsedSection, std::to_string(c), true);
        bool expand = !row.Info.Collapsed;
        // Collapsed is forced true before the push because ExpandPositions returns early for a
        // category that is already open.
        row.Info.Collapsed = true;
        Rows.push_back(row);
        // Opening at fill time inserts only positions 0 through 30, where Expand inserts every
        // position below kMaxFormatsPerCategory.
        if (expand) ExpandPositions(RowCount() - 1, 30);
    }
    std::string name = StoredFormatName();
    SelectByName(name);
    return name;
}

void TFormatPicker::SelectByName(const std::string& name) {
    ItemIndex = -1;
    std::string wanted = Trim(name);
    for (int i = 0; i < RowCount(); ++i)
        if (Rows[i].Text == wanted) {
            ItemIndex = i;
            return;
        }
}

void TFormatPicker::ExpandPositions(int row, int lastPosition) {
    TItemInfo& cat = Rows[row].Info;
    if (!cat.IsCategory || !cat.Collapsed) return;
    int c = cat.Code;
    cat.Collapsed = false;
    // Collapsed is cleared before this check, so a category with an out-of-range code shows as
    // open with no format rows.
    if (c < 0 || c >= kMaxCategories) return;
    int inserted = 0;
    for (int p = 0; p <= lastPosition && p < kMaxFormatsPerCategory; ++p) {
        const std::string& name = FormatTable[c][p];
        // Empty table slots add no row, so a format row's position in Rows need not match its
        // table position.
        if (name.empty()) continue;
        TPickerRow fmt;
        fmt.Text = name;
        fmt.Info.IsFormat = true;
        fmt.Info.Code = MakeFormatCode(c, p);
        Rows.insert(Rows.begin() + row + 1 + inserted, fmt);
        ++inserted;
    }
    // Rows after the category move down, e.g. a selection at row 5 with three formats inserted
    // under row 2 becomes row 8.
    if (ItemIndex > row) ItemIndex += inserted;
}

void TFormatPicker::Expand(int row) {
    if (row >= 0 && row < RowCount()) ExpandPositions(row, kMaxFormatsPerCategory - 1);
}

void TFormatPicker::Collapse(int row) {
    if (row < 0 || row >= RowCount() || !Rows[row].Info.IsCategory || Rows[row].Info.Collapsed) return;
    Rows[row].Info.Collapsed = true;
    int end = row + 1;
    while (end < RowCount() && !Rows[end].Info.IsCategory) ++end;
    int removed = end - row - 1;
    Rows.erase(Rows.begin() + row + 1, Rows.begin() + end);
    // A selected format inside the removed range falls back to its category row.
    if (ItemIndex > row && ItemIndex < end)
        ItemIndex = row;
    else if (ItemIndex >= end)
        ItemIndex -= removed;
}

void TFormatPicker::Toggle(int row) {
    if (row < 0 || row >= RowCount() || !Rows[row].Info.IsCategory) return;
    if (Rows[row].Info.Collapsed)
        Expand(row);
    else
        Collapse(row);
}

std::optional<TPickedFormat> TFormatPicker::MouseDown(int row, int x) {
    if (row < 0 || row >= RowCount()) return std::nullopt;
    const TPickerRow& r = Rows[row];
    if (r.Info.IsCategory) {
        // Only a press in the leftmost 20 px (x from 0 to 19) toggles a category; elsewhere on it
        // nothing happens.
        if (x >= 0 && x < 20) Toggle(row);
        return std::nullopt;
    }
    TPickedFormat picked{std::to_string(r.Info.Code), r.Text};
    ItemIndex = row;
    if (storesPicks_) {
        settings::WriteString("FormatName", picked.Name);
        settings::WriteString("FormatCode", picked.Code);
    }
    return picked;
}

void TFormatPicker::DoubleClick(int row) {
    if (row >= 0 && row < RowCount() && Rows[row].Info.IsCategory) Toggle(row);
}

void TFormatPicker::MouseMove(int row) {
    if (row >= 0 && row < RowCount()) ItemIndex = row;
}

void TFormatPicker::SaveCollapsedState() const {
    IniFile ini = SettingsIni();
    for (const auto& r : Rows)
        if (r.Info.IsCategory) ini.WriteBool(kCollapsedSection, std::to_string(r.Info.Code), r.Info.Collapsed);
}

// With 20 px rows, 10 rows under cap 362 give (10 + 1) × 20 = 220, while 19 rows give 380, above
// 362, so the cap is returned.
int PickerHeight(int rows, int cap) { return rows * kPickerRowHeight > cap ? cap : (rows + 1) * kPickerRowHeight; }

}  // namespace vexlo
