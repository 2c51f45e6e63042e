// A small reader for the JSON that Google Benchmark writes: objects, arrays, texts, numbers
// (including its unquoted NaN and Inf), true, false and null. Malformed input raises
// std::runtime_error with the offset where reading stopped.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class TJson {
public:
    enum TKind { jNull, jBool, jNumber, jText, jArray, jObject };

    static TJson Parse(const std::string& text);

    TKind Kind() const { return FKind; }
    bool IsObject() const { return FKind == jObject; }
    bool IsArray() const { return FKind == jArray; }
    bool IsNumber() const { return FKind == jNumber; }
    bool IsText() const { return FKind == jText; }

    // Values of the wrong kind read as 0, false or an empty text.
    double Number() const { return FKind == jNumber ? FNumber : 0; }
    bool Bool() const { return FKind == jBool && FBool; }
    const std::string& Text() const { return FText; }

    // Members of an object, elements of an array; a missing member is a null value.
    const TJson& operator[](const std::string& name) const;
    bool Has(const std::string& name) const;
    const std::vector<TJson>& Elements() const { return FElements; }
    const std::map<std::string, TJson>& Members() const { return FMembers; }

private:
    class TReader;
    TKind FKind = jNull;
    bool FBool = false;
    double FNumber = 0;
    std::string FText;
    std::vector<TJson> FElements;
    std::map<std::string, TJson> FMembers;
};
