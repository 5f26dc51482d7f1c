// From react-i18next docs, "Quick start": i18n.js as published and the useTranslation hook component, in React Native's Text, with a button calling i18n.changeLanguage as that page says.
import React from 'react';
import { Button, Text, View } from 'react-native';

// the hook
import { useTranslation } from 'react-i18next';

import './i18n';

function MyComponent () {
  const { t, i18n } = useTranslation();
  return (
    <View style={{ flex: 1, alignItems: 'center', justifyContent: 'center' }}>
      <Text>{t('Welcome to React')}</Text>
      <Button
        title={i18n.language === 'en' ? 'Français' : 'English'}
        onPress={() => i18n.changeLanguage(i18n.language === 'en' ? 'fr' : 'en')}
      />
    </View>
  );
}

export default MyComponent;
