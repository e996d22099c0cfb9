/*
 * Keeps the user's slot bindings in QSettings, one group for each set of column names and inside
 * it one subgroup a slot, named by the slot's box. Reading and writing build the same group key
 * from the log's columns, so a log finds what was written for another with the same columns. A
 * slot without a stored channel name reads back as its default.
 */
#include "viewer/core/trace_settings.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QSettings>
#include <QString>
#include <algorithm>
#include <charconv>

namespace velko {

namespace {

// One group per set of column names: "bindings/" and the set's SHA-1 in hex.
QString GroupOf(const LogStore& store) {
    // The hash gives a key of fixed length in hex digits; column names used directly could hold a
    // "/", which QSettings takes as a group separator.
    const std::string set = ColumnSet(store);
    const QByteArray hash = QCryptographicHash::hash(QByteArray(set.data(), qsizetype(set.size())),
                                                     QCryptographicHash::Sha1);
    return "bindings/" + QString::fromLatin1(hash.toHex());
}

std::optional<double> NumberOf(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    // The whole text must be a number: "12x" stops early and gives none, as does the empty text of
    // a key that was never written.
    if (error != std::errc() || end != bytes.data() + bytes.size()) return std::nullopt;
    return value;
}

}  // namespace

KeptBindings ReadKeptBindings(const LogStore& store) {
    KeptBindings kept;
    QSettings settings("velko", "velko");
    settings.beginGroup(GroupOf(store));
    for (const ChannelSpec& spec : kChannels) {
        settings.beginGroup(spec.box);
        const QByteArray channel = settings.value("channel").toByteArray();
        if (!channel.isEmpty()) {
            KeptSlot slot{channel.toStdString(), std::nullopt};
            const std::optional<double> lo = NumberOf(settings.value("lo").toString());
            const std::optional<double> hi = NumberOf(settings.value("hi").toString());
            if (lo && hi) slot.scale = Scale{*lo, *hi};
            kept[size_t(spec.id)] = slot;
        }
        settings.endGroup();
    }
    return kept;
}

void WriteKeptBindings(const LogStore& store, const KeptBindings& kept) {
    QSettings settings("velko", "velko");
    const QString group = GroupOf(store);
    // Removing the group first clears slots and scales of an earlier choice, which setValue alone
    // would leave behind.
    settings.remove(group);
    if (std::none_of(kept.begin(), kept.end(), [](const auto& slot) { return slot.has_value(); }))
        return;
    settings.beginGroup(group);
    for (const ChannelSpec& spec : kChannels) {
        const std::optional<KeptSlot>& slot = kept[size_t(spec.id)];
        if (!slot) continue;
        settings.beginGroup(spec.box);
        settings.setValue("channel",
                          QByteArray(slot->channel.data(), qsizetype(slot->channel.size())));
        if (slot->scale) {
            settings.setValue("lo", QString::fromStdString(ShortestText(slot->scale->lo)));
            settings.setValue("hi", QString::fromStdString(ShortestText(slot->scale->hi)));
        }
        settings.endGroup();
    }
}

}  // namespace velko
