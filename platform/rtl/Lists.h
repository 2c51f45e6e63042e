// Lists of the runtime library: TList (untyped pointers), TStrings (the abstract text list
// with its text, delimited-text and stream forms) and TStringList (texts with objects).
// Not thread-safe: each list is used by one thread at a time.
#pragma once

#include "platform/rtl/Object.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringListItems.h"

#include <utility>
#include <vector>

class TList : public TObject {
    NV_CLASS(TList, TObject)
public:
    int Add(void* item);
    void Insert(int index, void* item);
    void Delete(int index);
    int Remove(void* item);
    int IndexOf(void* item) const;
    void Clear() { FItems.clear(); }
    void Exchange(int a, int b);
    void Move(int from, int to);
    void Pack();
    int Count() const { return static_cast<int>(FItems.size()); }
    void* Get(int index) const;
    void Put(int index, void* item);
    void* Items(int index) const { return Get(index); }
    void* operator[](int index) const { return Get(index); }
    void* First() const { return Get(0); }
    void* Last() const { return Get(Count() - 1); }

private:
    void Check(int index) const;
    std::vector<void*> FItems;
};

class TStrings : public TPersistent {
    NV_CLASS(TStrings, TPersistent)
public:
    virtual int Count() const = 0;
    virtual AnsiString Get(int index) const = 0;
    virtual void Put(int index, const AnsiString& s);
    virtual TObject* GetObject(int index) const = 0;
    virtual void PutObject(int index, TObject* object) = 0;
    virtual void Insert(int index, const AnsiString& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual int IndexOf(const AnsiString& s) const;
    virtual int Add(const AnsiString& s);
    virtual void BeginUpdate() { ++FUpdateCount; }
    virtual void EndUpdate() { --FUpdateCount; }

    virtual int AddObject(const AnsiString& s, TObject* object);
    virtual void InsertObject(int index, const AnsiString& s, TObject* object);
    // Puts the line at `from`, with its object, at `to`; the lines between close up.
    virtual void Move(int from, int to);
    void AddStrings(const TStrings* source);
    void Assign(TPersistent* source) override;
    int IndexOfObject(TObject* object) const;
    int IndexOfName(const AnsiString& name) const;
    AnsiString Strings(int index) const { return Get(index); }
    AnsiString operator[](int index) const { return Get(index); }
    TObject* Objects(int index) const { return GetObject(index); }
    AnsiString Names(int index) const;
    AnsiString Values(const AnsiString& name) const;
    void SetValue(const AnsiString& name, const AnsiString& value);

    // Every line followed by CR LF. Setting splits at CR, LF or CR LF.
    AnsiString Text() const;
    virtual void SetText(const AnsiString& text);
    // Parts joined by Delimiter; a part with a blank, a control character, the quote or the
    // delimiter is quoted. Setting splits at the delimiter and at blanks and control
    // characters outside quotes; a doubled quote inside quotes is one quote character.
    AnsiString DelimitedText() const;
    void SetDelimitedText(const AnsiString& text);
    AnsiString CommaText() const;
    void SetCommaText(const AnsiString& text);
    char Delimiter = ',';
    char QuoteChar = '"';

    void SaveToStream(TStream* stream) const;
    void SaveToFile(const AnsiString& fileName) const;
    // Replace the content; a file that cannot be opened raises EFOpenError.
    void LoadFromStream(TStream* stream);
    void LoadFromFile(const AnsiString& fileName);

protected:
    int UpdateCount() const { return FUpdateCount; }
    void CheckIndex(int index, int limit) const {
        if (index < 0 || index >= limit) IndexError(index);
    }

private:
    [[noreturn]] static void IndexError(int index);
    int FUpdateCount = 0;
};

// Holds back a list's change notifications while it lives: its owner hears of all the changes
// made meanwhile as one, when it goes.
class TStringsUpdate {
public:
    explicit TStringsUpdate(TStrings& strings) : FStrings(strings) { FStrings.BeginUpdate(); }
    ~TStringsUpdate() { FStrings.EndUpdate(); }
    TStringsUpdate(const TStringsUpdate&) = delete;
    TStringsUpdate& operator=(const TStringsUpdate&) = delete;

private:
    TStrings& FStrings;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
    NV_CLASS(TStringList, TStrings)
public:
    TStringList() = default;
    ~TStringList() override;

    int Count() const override { return FList.Count(); }
    AnsiString Get(int index) const override;
    // The line itself, without a copy; good until the list changes.
    const AnsiString& StringAt(int index) const;
    void Put(int index, const AnsiString& s) override;
    TObject* GetObject(int index) const override;
    void PutObject(int index, TObject* object) override;
    void Insert(int index, const AnsiString& s) override;
    void Delete(int index) override;
    void Clear() override;
    int IndexOf(const AnsiString& s) const override;
    int Add(const AnsiString& s) override;
    int AddObject(const AnsiString& s, TObject* object) override;
    void InsertObject(int index, const AnsiString& s, TObject* object) override;
    void Move(int from, int to) override;
    void EndUpdate() override;
    void SetText(const AnsiString& text) override;

    // Binary search in a sorted list: true when found; index is where s is or would go.
    bool Find(const AnsiString& s, int& index) const;
    void Sort();
    void Exchange(int a, int b);
    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);
    TDuplicates Duplicates = dupIgnore;
    // When true, the list deletes the objects it holds as their entries go.
    bool OwnsObjects = false;
    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    // Every edit tells its listeners, so the common case (nobody listening) is decided here.
    void Changing() {
        if (UpdateCount() == 0 && OnChanging) OnChanging(this);
    }
    void Changed() {
        if (UpdateCount() > 0)
            FChangedWhileUpdating = true;
        else if (OnChange)
            OnChange(this);
    }

private:
    int Compare(const AnsiString& a, const AnsiString& b) const;
    void CheckUnsorted() const;
    int AddItem(const AnsiString& s, TObject* object);
    void InsertItem(int index, const AnsiString& s, TObject* object);
    // A ring, so that a line goes in at the front and out at the back in constant time, as a
    // log shows its newest line first and drops its oldest, and any index is reached in
    // constant time.
    TStringListItems FList;
    bool FSorted = false;
    bool FCaseSensitive = false;
    bool FChangedWhileUpdating = false;
};
