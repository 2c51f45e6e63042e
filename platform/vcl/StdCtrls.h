// Standard controls: TButton (a raised push button with OnClick, Default, Cancel and a modal
// result), TListBox (lines of text with per-line objects, painted in a sunken frame), TLabel
// and TEdit.
#pragma once

#include "platform/rtl/Lists.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ScrollingList.h"

#include <memory>

class TButton : public TWinControl {
    NV_CLASS(TButton, TWinControl)
public:
    explicit TButton(TComponent* AOwner);

    // Fires OnClick; a button with a modal result sets it on its form.
    void Click() override;
    bool Default() const { return FDefault; }
    void SetDefault(bool value);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool value) { FCancel = value; }
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult value) { FModalResult = value; }
    // Held down by the mouse right now.
    bool Down() const { return FDown; }

    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyDown(Word& Key, TShiftState Shift) override;

    static void DeclareClass(TClassInfo& info);

protected:
    void PaintWindow() override;

private:
    bool FDefault = false;
    bool FCancel = false;
    TModalResult FModalResult = mrNone;
    bool FDown = false;
};

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

// The list box's lines, which keep count of their widths in the list box's font.
class TListBoxStrings;

// Scroll bars show when the lines are more than fit or one is wider than the room: TopIndex
// (rows) and ScrollX (pixels) are the positions they show. The wheel scrolls three lines a
// notch (across with Shift); the keys move the selection and keep it in view.
class TListBox : public TScrollingList {
    NV_CLASS(TListBox, TScrollingList)
public:
    explicit TListBox(TComponent* AOwner);
    ~TListBox() override;

    // The lines; each line's object is kept with it (the list does not own them).
    TStrings* Items() const;
    void SetItems(TObject* value);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int value);
    // -1 when no line is selected; out-of-range values select nothing.
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int value);
    TListBoxStyle Style() const { return FStyle; }
    void SetStyle(TListBoxStyle value) { FStyle = value; Invalidate(); }
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);
    // How many whole lines fit beside and above the scroll bars.
    int VisibleLines() const;
    // The line at a client point, or -1.
    int ItemAtPos(TPoint p) const;
    TRect ItemRect(int index) const;
    void Clear();
    // Inserts a line as Items() does, except that a line in above the first row shown moves
    // the view down with the lines it shows: those rows keep their picture, only the bars move.
    void InsertKeepingView(int index, const AnsiString& s, TObject* object);

    static void DeclareClass(TClassInfo& info);

protected:
    void PaintWindow() override;
    void FontChanged() override;
    ScrollContent Content() const override;
    void RowsMouseDown(int X, int Y) override;
    bool RowsKeyDown(Word Key) override;

private:
    void ItemsChanged(TObject* Sender);
    // The lines from first up to last (exclusive) that show.
    void InvalidateLines(int first, int last);
    // The lines from first on moved shift lines down (or up).
    void ScrollLines(int first, int shift);
    void InvalidateThumb(const TRect& before, const TRect& after);
    int FrameSize() const { return FBorderStyle == bsNone ? 0 : 2; }
    void PaintItem(int index, const TRect& rows);
    std::unique_ptr<TListBoxStrings> FItems;
    int FItemHeight = 13;
    int FItemIndex = -1;
    TListBoxStyle FStyle = lbStandard;
    TBorderStyle FBorderStyle = bsSingle;
    // During InsertKeepingView: the view follows lines that come in above it.
    bool FKeepView = false;
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TGraphicControl {
    NV_CLASS(TLabel, TGraphicControl)
public:
    explicit TLabel(TComponent* AOwner);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value) { FAlignment = value; Invalidate(); }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value) { FTransparent = value; Invalidate(); }

    // A label read from a form file takes the size of its caption once the form is in.
    void Loaded() override;

    static void DeclareClass(TClassInfo& info);

protected:
    void Paint() override;
    void TextChanged() override;
    void FontChanged() override;

private:
    void AdjustSize();
    bool FAutoSize = true;
    TAlignment FAlignment = taLeftJustify;
    bool FTransparent = false;
};

class TEdit : public TWinControl {
    NV_CLASS(TEdit, TWinControl)
public:
    explicit TEdit(TComponent* AOwner);

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int value) { FMaxLength = value; }
    TNotifyEvent OnChange;

    // Printable characters are appended, backspace removes the last one.
    void KeyPress(char& Key) override;

    static void DeclareClass(TClassInfo& info);

protected:
    void PaintWindow() override;
    void TextChanged() override;

private:
    bool FReadOnly = false;
    int FMaxLength = 0;
};
