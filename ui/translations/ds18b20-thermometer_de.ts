<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AboutBox</name>
    <message>
        <source>&lt;p&gt;&lt;b&gt;DS18B20 Thermometer&lt;/b&gt;&lt;br&gt;Version %1&lt;/p&gt;&lt;p&gt;A thermometer for DS18B20 1-Wire sensors on a serial port, one or several on one bus, with a weather file for UI-View.&lt;/p&gt;&lt;p&gt;Written by the ds18b20-thermometer project.&lt;br&gt;Adapter circuits drawn by the ds18b20-thermometer project.&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;DS18B20-Thermometer&lt;/b&gt;&lt;br&gt;Version %1&lt;/p&gt;&lt;p&gt;Ein Thermometer für DS18B20-1-Wire-Sensoren an einer seriellen Schnittstelle, einer oder mehrere an einem Bus, mit einer Wetterdatei für UI-View.&lt;/p&gt;&lt;p&gt;Geschrieben vom Projekt ds18b20-thermometer.&lt;br&gt;Adapterschaltungen gezeichnet vom Projekt ds18b20-thermometer.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
</context>
<context>
    <name>Alerts</name>
    <message>
        <source>Frost alert ended</source>
        <translation>Frostalarm beendet</translation>
    </message>
    <message>
        <source>Heat alert ended</source>
        <translation>Hitzealarm beendet</translation>
    </message>
    <message>
        <source>%1: another sensor is read now</source>
        <translation>%1: jetzt wird ein anderer Sensor gelesen</translation>
    </message>
    <message>
        <source>Frost: %1</source>
        <translation>Frost: %1</translation>
    </message>
    <message>
        <source>Heat: %1</source>
        <translation>Hitze: %1</translation>
    </message>
    <message>
        <source>%1: at or below %2</source>
        <translation>%1: bei oder unter %2</translation>
    </message>
    <message>
        <source>%1: at or above %2</source>
        <translation>%1: bei oder über %2</translation>
    </message>
    <message>
        <source>Frost over: %1</source>
        <translation>Frost vorbei: %1</translation>
    </message>
    <message>
        <source>Heat over: %1</source>
        <translation>Hitze vorbei: %1</translation>
    </message>
    <message>
        <source>%1: above %2 again</source>
        <translation>%1: wieder über %2</translation>
    </message>
    <message>
        <source>%1: below %2 again</source>
        <translation>%1: wieder unter %2</translation>
    </message>
    <message>
        <source>Sensor lost</source>
        <translation>Sensor verloren</translation>
    </message>
    <message>
        <source>%1: no reading for %2</source>
        <translation>%1: seit %2 kein Messwert</translation>
    </message>
    <message>
        <source>Sensor back: %1</source>
        <translation>Sensor wieder da: %1</translation>
    </message>
    <message>
        <source>%1: reading again after %2</source>
        <translation>%1: wieder Messwerte nach %2</translation>
    </message>
</context>
<context>
    <name>thermo::HistoryWindow</name>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>&amp;24 hours</source>
        <translation>&amp;24 Stunden</translation>
    </message>
    <message>
        <source>&amp;7 days</source>
        <translation>&amp;7 Tage</translation>
    </message>
    <message>
        <source>Temperature chart</source>
        <translation>Temperaturverlauf</translation>
    </message>
    <message>
        <source>Save as &amp;PNG...</source>
        <translation>Als &amp;PNG speichern...</translation>
    </message>
    <message>
        <source>&amp;Export CSV...</source>
        <translation>CSV &amp;exportieren...</translation>
    </message>
    <message>
        <source>Lowest &lt;b&gt;%1&lt;/b&gt; %2</source>
        <translation>Tiefstwert &lt;b&gt;%1&lt;/b&gt; %2</translation>
    </message>
    <message>
        <source>Highest &lt;b&gt;%1&lt;/b&gt; %2</source>
        <translation>Höchstwert &lt;b&gt;%1&lt;/b&gt; %2</translation>
    </message>
    <message>
        <source>No readings in this span</source>
        <translation>Keine Messwerte in diesem Zeitraum</translation>
    </message>
    <message>
        <source>Sensor changed %1: %2 → %3</source>
        <translation>Sensor gewechselt %1: %2 → %3</translation>
    </message>
    <message>
        <source>Now &lt;b&gt;%1&lt;/b&gt;</source>
        <translation>Jetzt &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Now: no reading</source>
        <translation>Jetzt: kein Messwert</translation>
    </message>
    <message>
        <source>Now: no reading yet</source>
        <translation>Jetzt: noch kein Messwert</translation>
    </message>
    <message>
        <source>Now: no reading since %1</source>
        <translation>Jetzt: kein Messwert seit %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: %2 (%3 to %4)</source>
        <translation>%1: %2 (%3 bis %4)</translation>
    </message>
    <message>
        <source>Could not save %1: the picture could not be made</source>
        <translation>%1 konnte nicht gespeichert werden: das Bild ließ sich nicht erzeugen</translation>
    </message>
    <message>
        <source>Could not save %1: %2</source>
        <translation>%1 konnte nicht gespeichert werden: %2</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>%1 gespeichert</translation>
    </message>
    <message>
        <source>Save as PNG</source>
        <translation>Als PNG speichern</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>CSV exportieren</translation>
    </message>
    <message>
        <source>PNG pictures (*.png *.PNG)</source>
        <translation>PNG-Bilder (*.png *.PNG)</translation>
    </message>
    <message>
        <source>CSV files (*.csv *.CSV)</source>
        <translation>CSV-Dateien (*.csv *.CSV)</translation>
    </message>
    <message>
        <source>Sensor added %1: %2</source>
        <translation>Sensor hinzugekommen %1: %2</translation>
    </message>
    <message>
        <source>%1 (%2 to %3)</source>
        <translation>%1 (%2 bis %3)</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
</context>
<context>
    <name>thermo::SensorList</name>
    <message>
        <source>Sensors</source>
        <translation>Sensoren</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Fenster</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Offset °C</source>
        <translation>Versatz °C</translation>
    </message>
    <message>
        <source>ROM code</source>
        <translation>ROM-Code</translation>
    </message>
    <message>
        <source>Last reading</source>
        <translation>Letzter Messwert</translation>
    </message>
    <message>
        <source>Search again</source>
        <translation>Erneut suchen</translation>
    </message>
    <message>
        <source>no reading</source>
        <translation>kein Messwert</translation>
    </message>
    <message>
        <source>Show %1 in the window</source>
        <translation>%1 im Fenster zeigen</translation>
    </message>
    <message>
        <source>Name of %1: %2</source>
        <translation>Name von %1: %2</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keiner</translation>
    </message>
    <message>
        <source>Offset of %1: %2</source>
        <translation>Versatz von %1: %2</translation>
    </message>
    <message>
        <source>The name is longer than %1 characters.</source>
        <translation>Der Name ist länger als %1 Zeichen.</translation>
    </message>
    <message>
        <source>The name has a control character.</source>
        <translation>Der Name enthält ein Steuerzeichen.</translation>
    </message>
    <message>
        <source>The name has an &quot;=&quot;.</source>
        <translation>Der Name enthält ein &quot;=&quot;.</translation>
    </message>
    <message>
        <source>The name begins or ends with a blank.</source>
        <translation>Der Name beginnt oder endet mit einem Leerzeichen.</translation>
    </message>
    <message>
        <source>Another sensor has the name %1.</source>
        <translation>Ein anderer Sensor hat den Namen %1.</translation>
    </message>
    <message>
        <source>An offset is a number of degrees from -10 to +10, such as +0.25.</source>
        <translation>Ein Versatz ist eine Gradzahl von -10 bis +10, etwa +0,25.</translation>
    </message>
</context>
<context>
    <name>thermo::SpinEditWidget</name>
    <message>
        <source>Up</source>
        <translation>Auf</translation>
    </message>
    <message>
        <source>One minute more</source>
        <translation>Eine Minute mehr</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>Ab</translation>
    </message>
    <message>
        <source>One minute less</source>
        <translation>Eine Minute weniger</translation>
    </message>
</context>
<context>
    <name>thermo::TForm1</name>
    <message>
        <source>&amp;Setup</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>Sta&amp;rt</source>
        <translation>S&amp;tart</translation>
    </message>
    <message>
        <source>&amp;Interface</source>
        <translation>&amp;Adapter</translation>
    </message>
    <message>
        <source>&amp;History</source>
        <translation>&amp;Verlauf</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;Info...</translation>
    </message>
    <message>
        <source>Always on &amp;Top</source>
        <translation>Immer im Vor&amp;dergrund</translation>
    </message>
    <message>
        <source>&amp;Minimalize</source>
        <translation>&amp;Minimieren</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Temperature %1</source>
        <translation>Temperatur %1</translation>
    </message>
    <message>
        <source>No reading</source>
        <translation>Kein Messwert</translation>
    </message>
    <message>
        <source>Not measuring</source>
        <translation>Misst nicht</translation>
    </message>
    <message>
        <source>Measuring</source>
        <translation>Misst</translation>
    </message>
    <message>
        <source>No port chosen: right-click → Setup</source>
        <translation>Kein Anschluss gewählt: Rechtsklick → Einstellungen</translation>
    </message>
</context>
<context>
    <name>thermo::TForm2</name>
    <message>
        <source>Setup</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source> COM selection </source>
        <translation> COM-Auswahl </translation>
    </message>
    <message>
        <source>COM %1</source>
        <translation>COM %1</translation>
    </message>
    <message>
        <source> DS18B20 Parameters </source>
        <translation> DS18B20-Daten </translation>
    </message>
    <message>
        <source>Device ID :</source>
        <translation>Geräte-ID :</translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation>Geräte-ID</translation>
    </message>
    <message>
        <source>Serial number :</source>
        <translation>Seriennr. :</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>CRC :</source>
        <translation>CRC :</translation>
    </message>
    <message>
        <source>CRC</source>
        <translation>CRC</translation>
    </message>
    <message>
        <source>Output file for UI-View</source>
        <translation>Ausgabedatei für UI-View</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Interval (min)</source>
        <translation>Takt (min)</translation>
    </message>
    <message>
        <source>Start at &amp;login</source>
        <translation>Bei der &amp;Anmeldung starten</translation>
    </message>
    <message>
        <source>Start this thermometer, with these settings, when you log in</source>
        <translation>Dieses Thermometer mit diesen Einstellungen bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Could not set the thermometer to start at login.</source>
        <translation>Das Thermometer konnte nicht für den Start bei der Anmeldung eingetragen werden.</translation>
    </message>
    <message>
        <source>Could not stop the thermometer starting at login.</source>
        <translation>Der Start des Thermometers bei der Anmeldung konnte nicht entfernt werden.</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>Textdateien (*.txt)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Speichern unter</translation>
    </message>
</context>
<context>
    <name>thermo::TForm3</name>
    <message>
        <source>Circuit of adapter %1</source>
        <translation>Schaltung von Adapter %1</translation>
    </message>
    <message>
        <source>RS-232C Adapter Circuit</source>
        <translation>RS-232C-Adapterschaltung</translation>
    </message>
    <message>
        <source>Adapter 1</source>
        <translation>Adapter 1</translation>
    </message>
    <message>
        <source>Adapter 2</source>
        <translation>Adapter 2</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>thermo::TrayIcon</name>
    <message>
        <source>no reading</source>
        <translation>kein Messwert</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>No port, %1</source>
        <translation>Kein Port, %1</translation>
    </message>
    <message>
        <source>%1, sensor losing power</source>
        <translation>%1, Sensor verliert die Versorgung</translation>
    </message>
    <message>
        <source>%1 (not measuring)</source>
        <translation>%1 (misst nicht)</translation>
    </message>
    <message>
        <source>Weather file not written: %1</source>
        <translation>Wetterdatei nicht geschrieben: %1</translation>
    </message>
    <message>
        <source>Show %1</source>
        <translation>%1 zeigen</translation>
    </message>
    <message>
        <source>Today: min %1, max %2</source>
        <translation>Heute: min. %1, max. %2</translation>
    </message>
</context>
</TS>
