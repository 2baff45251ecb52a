<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AboutBox</name>
    <message>
        <source>&lt;p&gt;&lt;b&gt;DS18B20 Thermometer&lt;/b&gt;&lt;br&gt;Version %1&lt;/p&gt;&lt;p&gt;A thermometer for DS18B20 1-Wire sensors on a serial port, one or several on one bus, with a weather file for UI-View.&lt;/p&gt;&lt;p&gt;Written by the ds18b20-thermometer project.&lt;br&gt;Adapter circuits drawn by the ds18b20-thermometer project.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Alerts</name>
    <message>
        <source>Frost alert ended</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Heat alert ended</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: another sensor is read now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frost: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Heat: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: at or below %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: at or above %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frost over: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Heat over: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: above %2 again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: below %2 again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: no reading for %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor back: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: reading again after %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>thermo::HistoryWindow</name>
    <message>
        <source>History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lowest &lt;b&gt;%1&lt;/b&gt; %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Highest &lt;b&gt;%1&lt;/b&gt; %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No readings in this span</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Now: no reading yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Now: no reading since %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Now &lt;b&gt;%1&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;24 hours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;7 days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Temperature chart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as &amp;PNG...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Export CSV...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor changed %1: %2 → %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Now: no reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 (%3 to %4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save %1: the picture could not be made</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as PNG</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PNG pictures (*.png *.PNG)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV files (*.csv *.CSV)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor added %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2 to %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>thermo::SensorList</name>
    <message>
        <source>Sensors</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offset °C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ROM code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show %1 in the window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name of %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>none</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offset of %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The name is longer than %1 characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The name has a control character.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The name has an &quot;=&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The name begins or ends with a blank.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another sensor has the name %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An offset is a number of degrees from -10 to +10, such as +0.25.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>thermo::SpinEditWidget</name>
    <message>
        <source>Up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One minute more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One minute less</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>thermo::TForm1</name>
    <message>
        <source>Temperature %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not measuring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Measuring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Setup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sta&amp;rt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Interface</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always on &amp;Top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Minimalize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No port chosen: right-click → Setup</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>thermo::TForm2</name>
    <message>
        <source>Setup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> COM selection </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> DS18B20 Parameters </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device ID :</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial number :</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CRC :</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CRC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output file for UI-View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Interval (min)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save As</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start at &amp;login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start this thermometer, with these settings, when you log in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not set the thermometer to start at login.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not stop the thermometer starting at login.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>thermo::TForm3</name>
    <message>
        <source>Circuit of adapter %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RS-232C Adapter Circuit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adapter 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adapter 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>thermo::TrayIcon</name>
    <message>
        <source>no reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No port, %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (not measuring)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, sensor losing power</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weather file not written: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today: min %1, max %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
