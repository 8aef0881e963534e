/*
 * Holds the words of the view and turns numbers into display text. Text picks a template by row
 * and column, Fill puts values into its placeholders, and Summary chains the two; Clock works on
 * its own. Lookup is by bare index, so the rows have to stay in the order of TextId and the
 * columns in the order of the language indices. Nothing here changes after start-up: templates are
 * string literals, and filled texts are returned as new strings.
 */
#include "texts.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace pausanne_link {

// clang-format off
const char* const kTexts[kTextCount][kLanguageCount] = {
    {"APP LÄUFT", "APP RUNNING", "APP ACTIVA", "APP ACTIVE", "APP ATTIVA"},
    {"STARTE PAUSANNE", "STARTING PAUSANNE", "INICIANDO PAUSANNE", "DÉMARRAGE D'PAUSANNE", "AVVIO DI PAUSANNE"},
    {"APP AUS", "APP OFF", "APP CERRADA", "APP FERMÉE", "APP CHIUSA"},
    {"PAUSE IN", "BREAK IN", "PAUSA EN", "PAUSE DANS", "PAUSA TRA"},
    {"PAUSE", "BREAK", "PAUSA", "PAUSE", "PAUSA"},
    {"BYPASS", "BYPASS", "BYPASS", "BYPASS", "BYPASS"},
    {"ANGEHALTEN", "STOPPED", "DETENIDO", "ARRÊTÉ", "FERMATO"},
    {"LEERLAUF", "IDLE", "INACTIVO", "INACTIF", "INATTIVO"},
    {"PAUSANNE", "PAUSANNE", "PAUSANNE", "PAUSANNE", "PAUSANNE"},
    {"Pausanne wird geöffnet", "Opening Pausanne", "Abriendo Pausanne", "Ouverture d'Pausanne", "Apertura di Pausanne"},
    {"Pausanne läuft nicht", "Pausanne is not running", "Pausanne no está abierto", "Pausanne n'est pas lancé",
     "Pausanne non è aperto"},
    {"DAS ABDUNKELN MACHT DIE APP, AUF ALLEN BILDSCHIRMEN", "THE APP DIMS ALL YOUR SCREENS",
     "LA APP OSCURECE TODAS LAS PANTALLAS", "L'APP ASSOMBRIT TOUS LES ÉCRANS", "L'APP OSCURA TUTTI GLI SCHERMI"},
    {"KLICK AUF PAUSANNE ÖFFNEN", "CLICK OPEN PAUSANNE", "HAZ CLIC EN ABRIR PAUSANNE", "CLIQUEZ SUR OUVRIR PAUSANNE",
     "CLICCA SU APRI PAUSANNE"},
    {"PAUSANNE NICHT GEFUNDEN, BITTE INSTALLIEREN", "PAUSANNE NOT FOUND, PLEASE INSTALL IT",
     "PAUSANNE NO ENCONTRADO, INSTÁLALO", "PAUSANNE INTROUVABLE, VEUILLEZ L'INSTALLER",
     "PAUSANNE NON TROVATO, INSTALLALO"},
    {"BLOCK {w} MIN · PAUSE {b} MIN · HEUTE {n} PAUSEN", "BLOCK {w} MIN · BREAK {b} MIN · {n} BREAKS TODAY",
     "BLOQUE {w} MIN · PAUSA {b} MIN · HOY {n} PAUSAS", "BLOC {w} MIN · PAUSE {b} MIN · {n} PAUSES AUJOURD'HUI",
     "BLOCCO {w} MIN · PAUSA {b} MIN · OGGI {n} PAUSE"},
    {"BLOCK {w} MIN · PAUSE {b} MIN · HEUTE 1 PAUSE", "BLOCK {w} MIN · BREAK {b} MIN · 1 BREAK TODAY",
     "BLOQUE {w} MIN · PAUSA {b} MIN · HOY 1 PAUSA", "BLOC {w} MIN · PAUSE {b} MIN · 1 PAUSE AUJOURD'HUI",
     "BLOCCO {w} MIN · PAUSA {b} MIN · OGGI 1 PAUSA"},
    {"DIE BILDSCHIRME SIND ABGEDUNKELT", "YOUR SCREENS ARE DIMMED", "LAS PANTALLAS ESTÁN OSCURECIDAS",
     "LES ÉCRANS SONT ASSOMBRIS", "GLI SCHERMI SONO OSCURATI"},
    {"DANACH WIEDER AKTIV", "THEN ACTIVE AGAIN", "LUEGO ACTIVO DE NUEVO", "PUIS DE NOUVEAU ACTIF",
     "POI DI NUOVO ATTIVO"},
    {"IN DER APP OBEN RECHTS FORTSETZEN", "RESUME AT THE TOP RIGHT OF THE APP", "REANUDA ARRIBA A LA DERECHA EN LA APP",
     "REPRENEZ EN HAUT À DROITE DANS L'APP", "RIPRENDI IN ALTO A DESTRA NELL'APP"},
    {"Pausanne automatisch starten", "Start Pausanne automatically", "Iniciar Pausanne automáticamente",
     "Lancer Pausanne automatiquement", "Avvia Pausanne automaticamente"},
    {"wenn die Session öffnet", "when the session opens", "al abrir la sesión", "à l'ouverture de la session",
     "all'apertura della sessione"},
    {"Block startet bei Play", "Block starts on play", "El bloque empieza con play", "Le bloc démarre à la lecture",
     "Il blocco parte con play"},
    {"sonst sofort", "otherwise right away", "si no, enseguida", "sinon tout de suite", "altrimenti subito"},
    {"Bypass", "Bypass", "Bypass", "Bypass", "Bypass"},
    {"z. B. beim Kundengespräch", "e.g. while talking to a client", "p. ej. hablando con un cliente",
     "p. ex. pendant un rendez-vous client", "ad es. parlando con un cliente"},
    {"BEENDEN", "END", "TERMINAR", "ARRÊTER", "TERMINA"},
    {"PAUSE JETZT", "BREAK NOW", "PAUSA YA", "PAUSE MAINTENANT", "PAUSA ORA"},
    {"PAUSANNE ÖFFNEN", "OPEN PAUSANNE", "ABRIR PAUSANNE", "OUVRIR PAUSANNE", "APRI PAUSANNE"},
    {"TON UNVERÄNDERT", "AUDIO UNCHANGED", "AUDIO SIN CAMBIOS", "SON INCHANGÉ", "AUDIO INVARIATO"},
    {"START", "START", "INICIAR", "LANCER", "AVVIA"},
};
// clang-format on

const char* Text(TextId id, int32_t language) {
    // The cast folds both range checks into one: -1 becomes 4294967295, which is not below 5, so
    // it falls to column 1 just as 5 does.
    const uint32_t column = uint32_t(language) < uint32_t(kLanguageCount) ? uint32_t(language) : 1u;
    // Unlike the language, id is not checked; it has to be one of the TextId values.
    return kTexts[id][column];
}

// Takes text by value so that a caller can move one result into the next call. A key that does not
// occur leaves the text as it is. Filling "{n} of {n}" for key n with 3 gives "3 of 3".
std::string Fill(std::string text, const char* key, const std::string& value) {
    const std::string needle = std::string("{") + key + "}";
    size_t at = text.find(needle);
    while (at != std::string::npos) {
        text.replace(at, needle.size(), value);
        // The search goes on behind the inserted value; starting at its first character, a value
        // that itself holds "{key}" would be replaced without end.
        at = text.find(needle, at + value.size());
    }
    return text;
}

std::string Clock(double ms) {
    // Beyond this the count of seconds would not fit an int64; nobody waits that long.
    constexpr double kLongest = 9.0e15;
    // Adding 0.999 and cutting the fraction rounds up: 1500 ms gives 2.499 and so 2, while 2000 ms
    // gives 2.999 and also stays 2. A rest of 0.5 ms gives 0.9995 and so 0. std::max returns its
    // first argument when the comparison fails, so NaN passes through to the next line.
    double whole = std::trunc(std::max(ms, 0.0) / 1000.0 + 0.999);
    // Written as a negated "less than" so that NaN lands here too, along with infinity and huge
    // values. The cast below would be undefined for them.
    if (!(whole < kLongest)) whole = std::isnan(ms) ? 0.0 : kLongest;
    const int64_t seconds = int64_t(whole);
    char buf[32];
    // 3599 gives "59:59", 3600 gives "1:00:00" and 3725 gives "1:02:05". The longest value has 13
    // digits of hours, which fits the buffer.
    if (seconds < 3600)
        std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
    else
        std::snprintf(buf, sizeof buf, "%" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    return buf;
}

namespace ui {
std::string Summary(const Model& m) {
    // Just the count 1 takes the singular row; 0 takes the plural one.
    std::string s = Text(m.breaksToday == 1 ? SummarySingular : SummaryPlural, m.language);
    s = Fill(std::move(s), "w", std::to_string(m.workMin));
    s = Fill(std::move(s), "b", std::to_string(m.breakMin));
    // The singular rows spell out the 1 and have no {n}, so this step then changes nothing. With
    // 50, 10 and 3 the English line reads "BLOCK 50 MIN · BREAK 10 MIN · 3 BREAKS TODAY".
    return Fill(std::move(s), "n", std::to_string(m.breaksToday));
}
}  // namespace ui

}  // namespace pausanne_link
