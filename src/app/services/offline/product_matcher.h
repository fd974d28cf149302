#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// How well product rows match search terms: normalisation of texts, extraction of search terms
// from free text, search values for the photo search, and ranking of rows (exact, partial,
// similar) with a Spanish explanation of each match. Static, pure, and total on any input.
class ProductMatcher {
public:
    // Upper case, Spanish accents folded, white space collapsed and trimmed.
    static QString normalize(const QString &value);
    static QString normalize(const nlohmann::ordered_json &value);
    // normalize, keeping only A-Z and 0-9.
    static QString compact(const QString &value);

    static QStringList extractTerms(const QStringList &values, int limit = 70, const QString &text = {});
    static QStringList candidateSearchValues(const QStringList &terms);
    // The rows (copies with the match keys set) that match `terms`, strongest first, at most `limit`.
    static std::vector<nlohmann::ordered_json> rankCandidates(const std::vector<nlohmann::ordered_json> &candidates, int limit,
                                                              const QStringList &terms);

    // A normalisation that keeps every character's position: per-character upper case, accents
    // folded, every white space character as one blank. Used to locate a term in a text.
    static QString foldSameLength(const QString &value);

private:
    friend class TestProductMatcher;

    struct Quality {
        QString matchType;
        double quality = 0;
    };
    struct ProductHit {
        QString matchType;
        double quality = 0;
        double weightedScore = 0;
        QString matchedField;
        QString term;
        QString matchedValue;
    };
    struct RankedProduct {
        nlohmann::ordered_json product;
        QString matchType;
        double score = 0;
    };

    static QString _text(const nlohmann::ordered_json &value);
    static QStringList _words(const QString &value);
    static QString _clip(const QString &value);
    static double _editSimilarity(const QString &a, const QString &b);
    static double _bestTextSimilarity(const QString &term, const QString &value);
    static QString _codeSignature(const QString &value);
    static std::optional<Quality> _quality(const QString &term, const QString &value, const QString &field);
    static QString _excerpt(const QString &value, const QString &term);
    static QString _messageFor(const QString &type, const QString &label);
    static int _typeOrder(const QString &type);
    static std::optional<QString> _validType(const nlohmann::ordered_json &value);
    static double _asDouble(const nlohmann::ordered_json &value);
};
