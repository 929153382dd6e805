#pragma once

#include <QByteArray>
#include <QHash>
#include <QVector>

#include <functional>
#include <memory>

class SimBootloader;

// What the simulated interface tool saw on its serial line, one entry per frame.
struct SimFrame
{
    enum Kind
    {
        Tool,
        Bootloader,
        Block
    };
    Kind kind = Tool;
    QByteArray bytes; // the frame as received
    QByteArray reply; // what was (or was to be) sent back; empty for none
    int dtr0 = 0;     // DALI DTR0 and DTR1 before the frame was handled
    int dtr1 = 0;
    qint64 atMs = 0; // arrival, ms since the device was created
    // Tool frames: the drivers of the bus (by their place on it, 0-based)
    // that acted on the frame: set a DTR, took a command addressed to them,
    // stored a memory write, or answered.
    QVector<int> acted;
};

// A fault that hits the frames a rule matches, a number of times.
struct SimFault
{
    enum Kind
    {
        NoReply,      // swallow the reply
        FailStatus,   // reply with status byte `value` instead of 1
        WrongEcho,    // WRITE MEMORY LOCATION: answer `value` instead of the value
        LateReply,    // send the reply after `value` ms
        StrayBefore,  // send `bytes` `value` ms after the reply, i.e. before the next frame
        Vanish,       // the device disappears when this frame arrives
        NoAnswerByte, // reply with the status byte only
        StoreOther    // WRITE MEMORY LOCATION: store `value` but echo the value sent
    };
    Kind kind = NoReply;
    int value = 0;
    QByteArray bytes;
    int times = 1; // how many matching frames it hits (-1: all)
    // Which frames: given the frame and the DALI state before it.
    std::function<bool(const SimFrame&)> match;

    // Matchers for the usual cases.
    static std::function<bool(const SimFrame&)> nth(int n); // n-th tool frame from now (0-based)
    static std::function<bool(const SimFrame&)> writeTo(int bank, int location);
    static std::function<bool(const SimFrame&)> readOf(int bank, int location);
    static std::function<bool(const SimFrame&)> bytesEqual(const QByteArray& frame);
    static std::function<bool(const SimFrame&)> any();
};

// One DALI driver (control gear), as a byte-level model.
//
// It keeps DALI memory banks with the lock byte at location 2, the DTR0/DTR1
// registers, a short address and its own write enable, and what the
// random-address search uses: a 24-bit random address (drawn again by
// RANDOMISE from the driver's own seeded generator), the initialisation state
// with its search address, and whether it has been withdrawn from the
// search. handleForwardFrame() takes one DALI forward frame as every gear on
// the bus hears it; handleToolFrame() is the interface tool with this driver
// alone on its bus. Not thread-safe by itself: the simulated tool serialises
// access.
class SimDriver
{
public:
    SimDriver();
    ~SimDriver();

    // What one forward frame did to this driver.
    struct Response
    {
        bool acted = false; // set a DTR, took a command meant for it, or stored a write
        int answer = -1;    // its backward frame, -1 for none
    };
    // `twice`: the frame is the second of the tool's pair (mode 2, then the
    // same frame with mode 1), as the commands DALI wants twice need.
    Response handleForwardFrame(int address, int data, bool twice = false);

    // Short address 0..63 (the default is 0), or -1 for none: such a driver
    // takes broadcast commands only.
    int shortAddress() const { return m_shortAddress; }
    void setShortAddress(int a) { m_shortAddress = a; }
    bool writeEnabled() const { return m_writeEnabled; }

    // The random-address search.
    quint32 randomAddress() const { return m_random; }
    // Sets the random address, and makes the next `draws` RANDOMISE draw it
    // again (so a test chooses what a search meets; -1: every one); later
    // ones draw from the generator.
    void setRandomAddress(quint32 a, int draws = 1)
    {
        m_random = a & 0xFFFFFF;
        m_chosenRandom = m_random;
        m_chosenDraws = draws;
    }
    // The generator RANDOMISE draws from (each driver its own seed).
    void seedRandom(quint32 seed) { m_rng = seed ? seed : 1; }
    // A new random address from that generator, as RANDOMISE draws it.
    void randomise() { m_random = nextRandom(); }
    bool initialised() const { return m_initialised; }
    bool withdrawn() const { return m_withdrawn; }
    quint32 searchAddress() const { return m_search; }
    // Memory banks 0, 3, 4, 5, 6, 8 and 201 exist; location 0 holds the last
    // accessible location, location 2 the lock byte (in bank 0, which is
    // read only, the last accessible bank). Bank 0 holds a GTIN, firmware
    // 1.2, identification number 1, hardware 1.0, IEC 62386-101 and -102
    // version 2.0.
    int memory(int bank, int location) const; // -1 when the bank or location does not exist
    void setMemory(int bank, int location, int value);
    bool hasBank(int bank) const;
    // A driver of an older kind has no bank 0 (nor another bank taken away).
    void removeBank(int bank);
    static constexpr quint64 kDefaultGtin = 4006584012345ull;
    // Bank 0's GTIN (48 bits) and identification number (64 bits).
    void setGtin(quint64 gtin);
    void setIdentificationNumber(quint64 number);
    // A version byte: major in the upper six bits, minor in the lower two.
    static constexpr int kVersion20 = 2 << 2;
    // QUERY DEVICE TYPE (6: LED modules) and QUERY PHYSICAL MINIMUM.
    int deviceType() const { return m_deviceType; }
    void setDeviceType(int type) { m_deviceType = type & 0xFF; }
    int physicalMinimum() const { return m_physicalMinimum; }
    // The physical minimum; a minimum level below it is raised to it.
    void setPhysicalMinimum(int level);

    int arcLevel() const { return m_arcLevel; }
    // Sets the level it answers QUERY ACTUAL LEVEL with; 255 is a driver
    // that does not know its level (after a lamp failure, say).
    void setArcLevel(int level) { m_arcLevel = level & 0xFF; }

    // The standard settings of IEC 62386-102, as the gear keeps them (the
    // setters give initial values, unchecked). The configuration commands
    // (SET MAX LEVEL ... REMOVE FROM GROUP) take effect only as the second
    // frame of the tool's pair, the levels ones with DTR0 as their value,
    // and the gear clamps as it does: a minimum below the physical minimum
    // is stored as the physical minimum, a minimum above the maximum as the
    // maximum and a maximum below the minimum as the minimum; a fade time
    // above 15 as 15, a fade rate outside 1..15 as the nearest end; an
    // extended fade time with a multiplier above 4 as 0. Direct arc power
    // and GO TO SCENE are clamped to minimum..maximum (0 is off, 255 and a
    // scene the driver is not in change nothing). Defaults: maximum 254,
    // minimum the physical minimum (1), power-on and system-failure level
    // 254, fade time 0, fade rate 7, extended fade time 0, no group, no scene.
    int maxLevel() const { return m_maxLevel; }
    void setMaxLevel(int level) { m_maxLevel = level & 0xFF; }
    int minLevel() const { return m_minLevel; }
    void setMinLevel(int level) { m_minLevel = level & 0xFF; }
    int powerOnLevel() const { return m_powerOnLevel; }
    void setPowerOnLevel(int level) { m_powerOnLevel = level & 0xFF; }
    int systemFailureLevel() const { return m_systemFailureLevel; }
    void setSystemFailureLevel(int level) { m_systemFailureLevel = level & 0xFF; }
    int fadeTime() const { return m_fadeTime; }
    void setFadeTime(int code) { m_fadeTime = code & 0x0F; }
    int fadeRate() const { return m_fadeRate; }
    void setFadeRate(int code) { m_fadeRate = code & 0x0F; }
    int extendedFadeTime() const { return m_extendedFadeTime; } // the byte: multiplier, base
    void setExtendedFadeTime(int byte) { m_extendedFadeTime = byte & 0x7F; }
    // Group membership, one bit a group (bit g: group g).
    quint16 groups() const { return m_groups; }
    void setGroups(quint16 groups) { m_groups = groups; }
    bool inGroup(int g) const { return g >= 0 && g < 16 && (m_groups >> g) & 1; }
    // A scene's level, 255 when the driver is not in the scene.
    int sceneLevel(int scene) const { return m_scenes.value(scene, 0xFF); }
    void setSceneLevel(int scene, int level);
    // Seconds of operating time at the moment (bank 5, locations 20..23, advancing).
    void setOperatingSeconds(quint32 seconds);

    // Interprets one complete tool frame (3 bytes) with this driver alone on
    // the bus; returns the reply bytes (maybe empty).
    QByteArray handleToolFrame(const QByteArray& frame);

    // The bootloader side of the driver, when it has one; the pty server
    // hands it every frame that starts with 0xFA and raw block bytes.
    SimBootloader* bootloader() const { return m_bootloader.get(); }
    void setBootloader(std::unique_ptr<SimBootloader> bl);

    int dtr0() const { return m_dtr0; }
    int dtr1() const { return m_dtr1; }

    // Whether WRITE MEMORY LOCATION and READ MEMORY LOCATION move DTR0 on by
    // one (the default). Off: a driver of an older kind, whose DTR0 stays.
    void setStepsDtr0(bool on) { m_stepsDtr0 = on; }
    bool stepsDtr0() const { return m_stepsDtr0; }
    // Whether QUERY CONTENT DTR0 keeps memory writes enabled, as IEC 62386-102
    // has it (the default). Off: a driver that ends them on any query.
    void setDtr0QueryKeepsWriteEnable(bool on) { m_dtr0QueryKeepsWriteEnable = on; }

private:
    QHash<int, QVector<quint8>> m_banks;
    int m_dtr0 = 0;
    int m_dtr1 = 0;
    bool m_writeEnabled = false;
    bool m_stepsDtr0 = true;
    bool m_dtr0QueryKeepsWriteEnable = true;
    int m_arcLevel = 0;
    int m_maxLevel = 254;
    int m_minLevel = 1;
    int m_powerOnLevel = 254;
    int m_systemFailureLevel = 254;
    int m_fadeTime = 0;
    int m_fadeRate = 7;
    int m_extendedFadeTime = 0;
    quint16 m_groups = 0;
    QVector<int> m_scenes = QVector<int>(16, 0xFF);
    int m_deviceType = 6;
    int m_physicalMinimum = 1;
    int m_shortAddress = 0;
    quint32 m_random = 0xFFFFFF;
    quint32 m_chosenRandom = 0; // what the next m_chosenDraws RANDOMISE draw (-1: all)
    int m_chosenDraws = 0;
    quint32 m_rng = 1;
    bool m_initialised = false;
    bool m_withdrawn = false;
    quint32 m_search = 0xFFFFFF;
    qint64 m_opBaseSeconds = 0;
    qint64 m_opBaseMs = 0;
    std::unique_ptr<SimBootloader> m_bootloader;
    void refreshOperatingTime();
    Response writeMemory(int data);
    Response command(int data, bool twice);
    Response configure(int data);
    void setArc(int level);
    Response special(int address, int data, bool twice);
    quint32 nextRandom();
};
